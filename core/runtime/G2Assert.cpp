#include "core/runtime/G2Assert.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "core/runtime/G2CrashDump.h"
#include "core/text/G2String.h"

namespace Ovix {
namespace {

// The process-wide handler slot; null means the default handler.
std::atomic<G2AssertHandler::Function> g_handler{nullptr};

// Windows debugger output took at most 1023 characters ("%s\n" into a buffer
// of 1024 wide characters); longer messages lose their end and the line end.
constexpr std::size_t kDebugOutputMax = 1023;

G2String fileNameOf(const G2String& path) {
    const std::u16string& s = path.str();
    const auto slash = s.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : G2String(s.substr(slash + 1));
}

void writeDebugOutput(const G2String& message) {
    std::u16string line = message.str() + u"\n";
    if (line.size() > kDebugOutputMax) {
        line.resize(kDebugOutputMax);
        // Never end the text in half a surrogate pair.
        if (!line.empty() && line.back() >= 0xD800 && line.back() <= 0xDBFF) line.pop_back();
    }
    const std::string utf8 = utf16ToUtf8(line);
    const char* p = utf8.data();
    std::size_t n = utf8.size();
    while (n > 0) {
        const ssize_t w = ::write(STDERR_FILENO, p, n);
        if (w <= 0) break;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

}  // namespace

void G2AssertHandler::defaultHandler(const G2String& condition, const G2String& message, const G2String& function,
                                     const G2String& file, std::int32_t line) {
    G2String text;
    text.format(u"G2ASSERT(%@, %@) - %@ (%@,%d)", condition, message, function, fileNameOf(file), line);
    writeDebugOutput(text);
    writeCrashDump(text);
    std::abort();
}

G2AssertHandler::Function G2AssertHandler::handler() {
    const Function f = g_handler.load(std::memory_order_acquire);
    return f != nullptr ? f : &G2AssertHandler::defaultHandler;
}

G2AssertHandler::Function G2AssertHandler::setHandler(Function handler) {
    if (handler == &G2AssertHandler::defaultHandler) handler = nullptr;
    const Function old = g_handler.exchange(handler, std::memory_order_acq_rel);
    return old != nullptr ? old : &G2AssertHandler::defaultHandler;
}

G2String qualifiedFunctionName(const char* prettyFunction) {
    if (prettyFunction == nullptr) return G2String();
    std::string s(prettyFunction);
    // Template arguments are listed after the signature.
    if (const auto with = s.rfind(" [with "); with != std::string::npos) s.resize(with);
    // The parameter list is the last parenthesised group.
    const auto close = s.rfind(')');
    if (close == std::string::npos) return G2String(utf8ToUtf16(s));
    std::size_t open = close;
    int depth = 0;
    for (std::size_t i = close + 1; i-- > 0;) {
        if (s[i] == ')') ++depth;
        if (s[i] == '(' && --depth == 0) {
            open = i;
            break;
        }
    }
    if (depth != 0) return G2String(utf8ToUtf16(s));
    // The name runs back to the blank that ends the return type and
    // specifiers, skipping blanks inside template arguments and parentheses.
    std::size_t start = 0;
    depth = 0;
    for (std::size_t i = open; i-- > 0;) {
        const char c = s[i];
        if (c == '>' || c == ')') {
            ++depth;
        } else if ((c == '<' || c == '(') && depth > 0) {
            --depth;
        } else if (c == ' ' && depth == 0) {
            start = i + 1;
            break;
        }
    }
    return G2String(utf8ToUtf16(s.substr(start, open - start)));
}

void g2AssertFailed(const char* condition, const G2String& message, const char* prettyFunction, const char* file,
                    std::int32_t line) {
    const G2AssertHandler::Function handler = G2AssertHandler::handler();
    handler(G2String(utf8ToUtf16(condition != nullptr ? condition : "")), message,
            qualifiedFunctionName(prettyFunction), G2String(utf8ToUtf16(file != nullptr ? file : "")), line);
    // A replaced handler that returns does not let the failed code go on.
    std::abort();
}

}  // namespace Ovix
