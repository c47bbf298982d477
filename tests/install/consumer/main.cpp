// Uses the installed headers and libraries: a text, a version record and a
// packet of the client library.
#include <cstdio>

#include "core/record/VersionInfo.h"
#include "core/text/G2String.h"

int main() {
    Ovix::VersionInfo version;
    version.versionText = Ovix::G2String(u"0412");
    std::printf("ovix %s: %s\n", FOUND_VERSION, Ovix::utf16ToUtf8(version.versionText.str()).c_str());
    return 0;
}
