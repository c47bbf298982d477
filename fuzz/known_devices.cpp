// libFuzzer target: arbitrary bytes as the known-devices file. Each input
// replaces the file, then three devices are checked against it (one of them
// named by the input's first line when it is "[host]:port ..."), so the line
// reader meets both the entries it looks for and the ones it skips or cannot
// read; a device not found is recorded, which writes the file again, and so
// is a mode it answered under. Nothing may crash; a refusal leaves the file
// as it was, a first contact keeps what the file held before its entry, a
// mode recorded in a line changes its digits alone (or adds "tls-mode N"
// after its fields) and keeps every other byte, the outcome of a second
// check of the same device must be "known", and a mode below one recorded
// is never admitted.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "pemra/TlsKnownDevices.h"

namespace {

using Ovix::TlsKnownDevices;

const std::string kFingerprint(64, 'a');

// The host and port of a first line "[host]:port ...", when it has that form
// (after a byte-order mark, when one starts the file).
bool firstEntry(std::string text, std::string& host, std::uint16_t& port) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (text.empty() || text[0] != '[') return false;
    const std::size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    const unsigned long p = std::strtoul(text.c_str() + close + 2, nullptr, 10);
    if (p > 65535) return false;
    port = static_cast<std::uint16_t>(p);
    return true;
}

bool allDigits(const std::string& text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Whether after is before with one line's mode recorded: the digits of its
// mode in place of the old ones, or " tls-mode N" added after its fields;
// every other byte as it was.
bool onlyTheModeChanged(const std::string& before, const std::string& after) {
    if (before == after) return true;
    std::size_t same = 0;
    while (same < before.size() && same < after.size() && before[same] == after[same]) ++same;
    if (after.size() > before.size()) {
        // The mode added: where it went may begin before the first byte
        // that differs (" tls-mode" may repeat what follows).
        const std::size_t added = after.size() - before.size();
        for (std::size_t at = same >= added ? same - added : 0; at <= same; ++at) {
            const std::string text = after.substr(at, added);
            if (after.compare(at + added, std::string::npos, before, at, std::string::npos) == 0 && text.size() == 11 &&
                text.compare(0, 10, " tls-mode ") == 0 && allDigits(text.substr(10))) {
                return true;
            }
        }
    }
    std::size_t tail = 0;
    while (tail < before.size() - same && tail < after.size() - same &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    return allDigits(before.substr(same, before.size() - same - tail)) &&
           allDigits(after.substr(same, after.size() - same - tail));
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static const std::string path = OvixFuzz::privateFolder() + "/known-devices";
    if (!OvixFuzz::writeWhole(path, data, size)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string host = "127.0.0.1";
    std::uint16_t port = 8200;
    firstEntry(text, host, port);
    struct Device {
        std::string host;
        std::uint16_t port;
    };
    const Device devices[] = {{host, port}, {"::1", 443}, {"recorder.example", 8016}};
    for (const Device& d : devices) {
        const std::string before = readWhole(path);
        TlsKnownDevices::checkMode(path, d.host, d.port, 0);
        const TlsKnownDevices::Result first = TlsKnownDevices::check(path, d.host, d.port, kFingerprint);
        const std::string after = readWhole(path);
        if (first.outcome == TlsKnownDevices::Outcome::kAdded) {
            if (after.compare(0, before.size(), before) != 0) std::abort();
            const TlsKnownDevices::Result again = TlsKnownDevices::check(path, d.host, d.port, kFingerprint);
            if (again.outcome != TlsKnownDevices::Outcome::kKnown) std::abort();
        } else if (first.outcome == TlsKnownDevices::Outcome::kKnown) {
            if (!onlyTheModeChanged(before, after)) std::abort();
        } else if (after != before) {
            std::abort();
        }
        // A mode the device answered under is held from then on: 4, then 3,
        // which protects more.
        for (const int mode : {4, 3}) {
            const std::string unanswered = readWhole(path);
            const TlsKnownDevices::Result answered = TlsKnownDevices::recordMode(path, d.host, d.port, mode);
            const std::string remembered = readWhole(path);
            if (answered.outcome == TlsKnownDevices::Outcome::kKnown) {
                if (!onlyTheModeChanged(unanswered, remembered)) std::abort();
            } else if (answered.outcome == TlsKnownDevices::Outcome::kAdded) {
                if (remembered.compare(0, unanswered.size(), unanswered) != 0) std::abort();
            } else if (remembered != unanswered) {
                std::abort();
            }
            if (answered.outcome == TlsKnownDevices::Outcome::kKnown ||
                answered.outcome == TlsKnownDevices::Outcome::kAdded) {
                if (TlsKnownDevices::checkMode(path, d.host, d.port, 2).outcome == TlsKnownDevices::Outcome::kKnown)
                    std::abort();
            }
        }
    }
    return 0;
}
