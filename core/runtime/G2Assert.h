#pragma once
// Contract checks. A failed G2ASSERT calls the process-wide assertion handler
// with the condition text, the message, the enclosing function's qualified
// name, the source file and the line. The default handler writes
// "G2ASSERT(<condition>, <message>) - <function> (<file name>,<line>)" to
// standard error, writes a crash dump named by that text and aborts.

#include <cstdint>

#include "core/text/G2String.h"

namespace Ovix {

class G2AssertHandler {
public:
    using Function = void (*)(const G2String& condition, const G2String& message, const G2String& function,
                              const G2String& file, std::int32_t line);

    // The default handler; never returns.
    [[noreturn]] static void defaultHandler(const G2String& condition, const G2String& message,
                                            const G2String& function, const G2String& file, std::int32_t line);

    // The current handler (the default one unless replaced).
    static Function handler();
    // Replaces the handler for the whole process and returns the one before;
    // null restores the default. A replacement may throw to get back to its
    // caller; if it returns, the process is still aborted, so code after a
    // failed assertion never runs.
    static Function setHandler(Function handler);
};

// Called by G2ASSERT at a failed condition. prettyFunction is the compiler's
// full signature, from which the qualified name is taken.
[[noreturn]] void g2AssertFailed(const char* condition, const G2String& message, const char* prettyFunction,
                                 const char* file, std::int32_t line);

// The qualified function name inside a compiler signature such as
// "static int Ovix::G2Time::daysInMonth(int, int)" -> "Ovix::G2Time::daysInMonth".
G2String qualifiedFunctionName(const char* prettyFunction);

}  // namespace Ovix

// message: anything a G2String can be made from (text literal or G2String).
// Nothing is built or called while the condition holds.
#define G2ASSERT(condition, message)                                                              \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            ::Ovix::g2AssertFailed(#condition, ::Ovix::G2String(message), __PRETTY_FUNCTION__,    \
                                   __FILE__, __LINE__);                                           \
        }                                                                                         \
    } while (0)
