// libFuzzer target: arbitrary bytes as the connection history's file. The
// history loads them at construction (a damaged file gives an empty store),
// then its entries are looked up and written again as an archive. Only
// G2Exceptions may come out of the record code; anything else is a finding.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text/G2String.h"
#include "platform/Log.h"
#include "qiv/QivConnectionHistory.h"

namespace {

using namespace Ovix;

void quiet(std::string_view) {}

// A private folder (in memory where the system has one) named as the state
// directory once, for the whole run.
const std::string& historyFile() {
    static const std::string file = [] {
        char pattern[] = "/dev/shm/ovix-fuzz-history-XXXXXX";
        char fallback[] = "/tmp/ovix-fuzz-history-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        if (dir == nullptr) dir = ::mkdtemp(fallback);
        if (dir == nullptr) ::abort();
        ::setenv("XDG_STATE_HOME", dir, 1);
        Platform::setLogSink(&quiet);
        return std::string(dir) + "/history.db";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& file = historyFile();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);

    QivConnectionHistory history(utf8ToUtf16(file), false, G2String());
    history.natInfo().toString();
    history.externalAddress().toNarrow();
    // The ids a small file can name.
    for (std::uint8_t last = 0; last < 4; ++last) {
        QivConnectionInfo info;
        if (history.lookup(G2QivPeerId({0, 0, 0, 0, 0, last}), info)) {
            info.describe();
            history.update(info);
        }
    }
    return 0;
}
