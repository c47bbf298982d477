// libFuzzer target: arbitrary bytes as a cookie jar file (the cookies.txt
// layout). Each input replaces the file; cookies are read from it for a few
// URLs and names, then one is set (which merges the file's cookies and
// writes it again) with a data text taken from the input's first line, which
// reaches the attribute and date parser, and read back. Nothing may crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "platform/CookieJar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Ovix::Platform::CookieJar;
    if (size > (1u << 20) + 16) return 0;
    static const std::string path = OvixFuzz::privateFolder() + "/cookies.txt";
    if (!OvixFuzz::writeWhole(path, data, size)) return 0;
    CookieJar jar(path);
    // A fixed "now" (2026-01-01) keeps an input's outcome the same every run.
    jar.setClock([] { return std::int64_t{1767225600}; });
    const char* urls[] = {"http://127.0.0.1/", "https://recorder.example/a/b/c", "http://host:8080/path"};
    const char* names[] = {"NatInfo", "ExternalAddr", "a", ""};
    std::string out;
    for (const char* url : urls) {
        for (const char* name : names) jar.getCookie(url, name, out);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string line = text.substr(0, text.find('\n'));
    std::int64_t seconds = 0;
    CookieJar::parseDate(line, seconds);
    if (jar.setCookie("http://127.0.0.1/", "fuzz", line) == CookieJar::kOk) {
        jar.getCookie("http://127.0.0.1/", "fuzz", out);
    }
    return 0;
}
