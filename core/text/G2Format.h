#pragma once
// Argument list of the printf-like "%@" formatter. The template part only
// turns each argument into a tagged G2FormatArg; the scanning and conversion
// work is done once, in G2Format.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/object/G2Object.h"

namespace Ovix {

class G2String;

// One formatter argument with the kind of value it carries.
struct G2FormatArg {
    enum Kind : std::uint8_t {
        kNone,      // no argument (end of list)
        kSigned,    // integer, sign-extended into integer
        kUnsigned,  // integer, zero-extended into integer
        kDouble,    // floating point in real
        kNarrow,    // narrow (UTF-8) text: pointer + length (pointer may be null)
        kWide,      // UTF-16 text: pointer + length (pointer may be null)
        kObject,    // a G2Object (may be null)
        kPointer,   // any other pointer
    };
    Kind kind = kNone;
    std::int64_t integer = 0;
    double real = 0.0;
    const void* pointer = nullptr;
    std::size_t length = 0;
};

namespace FormatDetail {
template <class T>
inline constexpr bool kAlwaysFalse = false;
}  // namespace FormatDetail

// Builds the tagged form of one argument. Accepted: integers, enums, bool,
// floating point, narrow text (const char*, std::string, std::string_view),
// wide text (const char16_t*, std::u16string, std::u16string_view), G2Object
// references and pointers (a G2String is both an object for "%@" and a wide
// text for "%S"), other pointers and nullptr.
template <class T>
G2FormatArg g2FormatArg(const T& value) {
    using D = std::remove_cv_t<std::decay_t<T>>;
    G2FormatArg arg;
    if constexpr (std::is_same_v<D, bool>) {
        arg.kind = G2FormatArg::kUnsigned;
        arg.integer = value ? 1 : 0;
    } else if constexpr (std::is_enum_v<D>) {
        using U = std::underlying_type_t<D>;
        arg.kind = std::is_signed_v<U> ? G2FormatArg::kSigned : G2FormatArg::kUnsigned;
        arg.integer = std::is_signed_v<U>
                          ? static_cast<std::int64_t>(static_cast<U>(value))
                          : static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<U>(value)));
    } else if constexpr (std::is_integral_v<D>) {
        if constexpr (std::is_signed_v<D>) {
            arg.kind = G2FormatArg::kSigned;
            arg.integer = static_cast<std::int64_t>(value);
        } else {
            arg.kind = G2FormatArg::kUnsigned;
            arg.integer = static_cast<std::int64_t>(static_cast<std::uint64_t>(value));
        }
    } else if constexpr (std::is_floating_point_v<D>) {
        arg.kind = G2FormatArg::kDouble;
        arg.real = static_cast<double>(value);
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        const char* p = value;
        arg.kind = G2FormatArg::kNarrow;
        arg.pointer = p;
        arg.length = p ? std::char_traits<char>::length(p) : 0;
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        arg.kind = G2FormatArg::kNarrow;
        arg.pointer = value.data();
        arg.length = value.size();
    } else if constexpr (std::is_same_v<D, const char16_t*> || std::is_same_v<D, char16_t*>) {
        const char16_t* p = value;
        arg.kind = G2FormatArg::kWide;
        arg.pointer = p;
        arg.length = p ? std::char_traits<char16_t>::length(p) : 0;
    } else if constexpr (std::is_same_v<D, std::u16string> || std::is_same_v<D, std::u16string_view>) {
        arg.kind = G2FormatArg::kWide;
        arg.pointer = value.data();
        arg.length = value.size();
    } else if constexpr (std::is_base_of_v<G2Object, D>) {
        arg.kind = G2FormatArg::kObject;
        arg.pointer = static_cast<const G2Object*>(&value);
    } else if constexpr (std::is_pointer_v<D> &&
                         std::is_base_of_v<G2Object, std::remove_cv_t<std::remove_pointer_t<D>>>) {
        arg.kind = G2FormatArg::kObject;
        arg.pointer = static_cast<const G2Object*>(value);
    } else if constexpr (std::is_null_pointer_v<D>) {
        arg.kind = G2FormatArg::kObject;
        arg.pointer = nullptr;
    } else if constexpr (std::is_pointer_v<D>) {
        arg.kind = G2FormatArg::kPointer;
        arg.pointer = static_cast<const void*>(value);
    } else {
        static_assert(FormatDetail::kAlwaysFalse<T>, "unsupported formatter argument type");
    }
    return arg;
}

// The formatter engine: empties target, then formats format (zero-terminated
// UTF-16) with the count arguments of args into it.
//
// Conversions ("@diouxXDOUeEfFgGaACcSspn"): %@ a G2Object's toString ("(null)"
// for null); d i o u x X take 32 bits unless preceded by "I64" or "ll" (64
// bits); e E f F g G a A a double; %c a narrow character (low byte), %C a wide
// one (low 16 bits); %s narrow text, %S wide text; %p a pointer; D O U n take
// nothing and produce nothing. Each conversion but %@ is cut to 255
// characters (texts of 256 characters or more: to their own length). A "%"
// with no conversion character after it anywhere ends the process with a
// message on standard error.
void _g2_wstring_vformat(G2String& target, const char16_t* format, const G2FormatArg* args,
                         std::size_t count);

}  // namespace Ovix
