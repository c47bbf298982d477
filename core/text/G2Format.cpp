#include "core/text/G2Format.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/G2String.h"

namespace Ovix {

namespace {

constexpr std::u16string_view kConversions = u"@diouxXDOUeEfFgGaACcSspn";
// Every conversion but %@ is cut to this many characters.
constexpr std::size_t kConversionLimit = 255;
// Widths and precisions beyond this change nothing in the first 255 characters.
constexpr long kFieldLimit = 512;

// Narrow text widened: UTF-8 when it is valid, otherwise byte by byte.
std::u16string widen(const char* p, std::size_t n) {
    if (p == nullptr) return u"(null)";
    bool ok = true;
    std::u16string wide = utf8ToUtf16(std::string_view(p, n), &ok);
    if (ok) return wide;
    wide.clear();
    for (std::size_t i = 0; i < n; ++i) wide += static_cast<char16_t>(static_cast<unsigned char>(p[i]));
    return wide;
}

std::u16string asciiToWide(const char* p) {
    std::u16string out;
    for (; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return out;
}

std::int64_t integerOf(const G2FormatArg* arg) {
    if (arg == nullptr) return 0;
    switch (arg->kind) {
        case G2FormatArg::kSigned:
        case G2FormatArg::kUnsigned:
            return arg->integer;
        case G2FormatArg::kDouble:
            if (arg->real >= -9.2e18 && arg->real <= 9.2e18) return static_cast<std::int64_t>(arg->real);
            return 0;
        case G2FormatArg::kNarrow:
        case G2FormatArg::kWide:
        case G2FormatArg::kObject:
        case G2FormatArg::kPointer:
            return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(arg->pointer));
        case G2FormatArg::kNone:
            break;
    }
    return 0;
}

double realOf(const G2FormatArg* arg) {
    if (arg == nullptr) return 0.0;
    switch (arg->kind) {
        case G2FormatArg::kDouble:
            return arg->real;
        case G2FormatArg::kSigned:
            return static_cast<double>(arg->integer);
        case G2FormatArg::kUnsigned:
            return static_cast<double>(static_cast<std::uint64_t>(arg->integer));
        default:
            return 0.0;
    }
}

// The natural text of any argument: what "%@" shows, and what the text
// conversions show for an argument of another kind.
std::u16string textOf(const G2FormatArg* arg) {
    if (arg == nullptr) return u"(null)";
    char buf[64];
    switch (arg->kind) {
        case G2FormatArg::kObject: {
            const auto* object = static_cast<const G2Object*>(arg->pointer);
            if (object == nullptr) return u"(null)";
            return object->toString().str();
        }
        case G2FormatArg::kWide:
            if (arg->pointer == nullptr) return u"(null)";
            return std::u16string(static_cast<const char16_t*>(arg->pointer), arg->length);
        case G2FormatArg::kNarrow:
            return widen(static_cast<const char*>(arg->pointer), arg->length);
        case G2FormatArg::kSigned:
            std::snprintf(buf, sizeof buf, "%" PRId64, arg->integer);
            return asciiToWide(buf);
        case G2FormatArg::kUnsigned:
            std::snprintf(buf, sizeof buf, "%" PRIu64, static_cast<std::uint64_t>(arg->integer));
            return asciiToWide(buf);
        case G2FormatArg::kDouble:
            std::snprintf(buf, sizeof buf, "%g", arg->real);
            return asciiToWide(buf);
        case G2FormatArg::kPointer:
            std::snprintf(buf, sizeof buf, "%p", arg->pointer);
            return asciiToWide(buf);
        case G2FormatArg::kNone:
            break;
    }
    return u"(null)";
}

// The parts of one conversion directive that the conversions use.
struct Spec {
    std::string flags;
    long width = -1;      // -1: none
    long precision = -1;  // -1: none
    bool is64 = false;    // "I64" or "ll" right before the conversion character
    const char* shortLength = "";  // "h" or "hh" right before it
    bool leftAlign = false;
};

class Formatter {
public:
    Formatter(const G2FormatArg* args, std::size_t count) : args_(args), count_(count) {}

    const G2FormatArg* take() { return next_ < count_ ? &args_[next_++] : nullptr; }

    // spec: from the '%' to the conversion character, both included.
    void convert(std::u16string_view spec, std::u16string& out) {
        const char16_t conversion = spec.back();
        switch (conversion) {
            case u'@':
                out += textOf(take());
                return;
            case u'D':
            case u'O':
            case u'U':
            case u'n':
                return;  // no argument, no text
            default:
                break;
        }
        const Spec s = parse(spec);
        std::u16string text;
        std::size_t limit = kConversionLimit;
        switch (conversion) {
            case u'd':
            case u'i':
            case u'o':
            case u'u':
            case u'x':
            case u'X':
                text = integer(s, static_cast<char>(conversion));
                break;
            case u'e':
            case u'E':
            case u'f':
            case u'F':
            case u'g':
            case u'G':
            case u'a':
            case u'A':
                text = real(s, static_cast<char>(conversion));
                break;
            case u'c':
                text = pad(s, std::u16string(1, static_cast<char16_t>(integerOf(take()) & 0xFF)));
                break;
            case u'C':
                text = pad(s, std::u16string(1, static_cast<char16_t>(integerOf(take()) & 0xFFFF)));
                break;
            case u's':
            case u'S': {
                std::u16string value = textOf(take());
                if (value.size() > kConversionLimit) limit = value.size();
                if (s.precision >= 0 && static_cast<std::size_t>(s.precision) < value.size()) {
                    value.resize(static_cast<std::size_t>(s.precision));
                }
                text = pad(s, value);
                break;
            }
            case u'p': {
                const G2FormatArg* arg = take();
                const void* p = arg ? reinterpret_cast<const void*>(static_cast<std::uintptr_t>(integerOf(arg)))
                                    : nullptr;
                text = printfNarrow(s, "", 'p', [p](const char* f, char* buf, std::size_t n) {
                    return std::snprintf(buf, n, f, p);
                });
                break;
            }
            default:
                break;
        }
        if (text.size() > limit) text.resize(limit);
        out += text;
    }

private:
    Spec parse(std::u16string_view spec) {
        Spec s;
        const std::u16string_view middle = spec.substr(1, spec.size() - 2);
        std::size_t i = 0;
        while (i < middle.size()) {
            const char16_t c = middle[i];
            if (c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0') {
                if (c == u'-') s.leftAlign = true;
                if (s.flags.find(static_cast<char>(c)) == std::string::npos) s.flags += static_cast<char>(c);
                ++i;
            } else {
                break;
            }
        }
        if (i < middle.size() && middle[i] == u'*') {
            long w = static_cast<long>(static_cast<std::int32_t>(integerOf(take())));
            if (w < 0) {
                s.leftAlign = true;
                if (s.flags.find('-') == std::string::npos) s.flags += '-';
                w = -w;
            }
            s.width = w;
            ++i;
        } else {
            i = number(middle, i, s.width);
        }
        if (i < middle.size() && middle[i] == u'.') {
            ++i;
            if (i < middle.size() && middle[i] == u'*') {
                const long p = static_cast<long>(static_cast<std::int32_t>(integerOf(take())));
                s.precision = p < 0 ? -1 : p;
                ++i;
            } else {
                s.precision = 0;
                i = number(middle, i, s.precision);
            }
        }
        if (s.width > kFieldLimit) s.width = kFieldLimit;
        if (s.precision > kFieldLimit) s.precision = kFieldLimit;
        const auto endsWith = [middle](std::u16string_view tail) {
            return middle.size() >= tail.size() && middle.substr(middle.size() - tail.size()) == tail;
        };
        if (endsWith(u"I64") || endsWith(u"ll")) {
            s.is64 = true;
        } else if (endsWith(u"hh")) {
            s.shortLength = "hh";
        } else if (endsWith(u"h")) {
            s.shortLength = "h";
        }
        return s;
    }

    static std::size_t number(std::u16string_view text, std::size_t i, long& value) {
        bool any = false;
        long v = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            if (v <= kFieldLimit) v = v * 10 + (text[i] - u'0');
            any = true;
            ++i;
        }
        if (any) value = v;
        return i;
    }

    template <class Print>
    static std::u16string printfNarrow(const Spec& s, const char* length, char conversion, const Print& print) {
        // Built by appending only: GCC 12 at -O3 misreads `"literal" + string`
        // as an overlapping copy (-Wrestrict).
        std::string f(1, '%');
        f += s.flags;
        if (s.width >= 0) f += std::to_string(s.width);
        if (s.precision >= 0) {
            f += '.';
            f += std::to_string(s.precision);
        }
        f += length;
        f += conversion;
        char buf[kConversionLimit + 1];
        const int n = print(f.c_str(), buf, sizeof buf);
        if (n < 0) return std::u16string();
        return asciiToWide(buf);
    }

    std::u16string integer(const Spec& s, char conversion) {
        const std::int64_t v = integerOf(take());
        const bool isSigned = conversion == 'd' || conversion == 'i';
        if (s.is64) {
            if (isSigned) {
                return printfNarrow(s, "ll", conversion, [v](const char* f, char* buf, std::size_t n) {
                    return std::snprintf(buf, n, f, static_cast<long long>(v));
                });
            }
            return printfNarrow(s, "ll", conversion, [v](const char* f, char* buf, std::size_t n) {
                return std::snprintf(buf, n, f, static_cast<unsigned long long>(v));
            });
        }
        // 32-bit conversions take only the low 32 bits of the argument.
        const auto low = static_cast<std::uint32_t>(v);
        if (isSigned) {
            return printfNarrow(s, s.shortLength, conversion, [low](const char* f, char* buf, std::size_t n) {
                return std::snprintf(buf, n, f, static_cast<int>(static_cast<std::int32_t>(low)));
            });
        }
        return printfNarrow(s, s.shortLength, conversion, [low](const char* f, char* buf, std::size_t n) {
            return std::snprintf(buf, n, f, static_cast<unsigned>(low));
        });
    }

    std::u16string real(const Spec& s, char conversion) {
        const double v = realOf(take());
        return printfNarrow(s, "", conversion, [v](const char* f, char* buf, std::size_t n) {
            return std::snprintf(buf, n, f, v);
        });
    }

    static std::u16string pad(const Spec& s, std::u16string text) {
        if (s.width > 0 && text.size() < static_cast<std::size_t>(s.width)) {
            const std::u16string fill(static_cast<std::size_t>(s.width) - text.size(), u' ');
            text = s.leftAlign ? text + fill : fill + text;
        }
        return text;
    }

    const G2FormatArg* args_;
    std::size_t count_;
    std::size_t next_ = 0;
};

[[noreturn]] void unknownType(char16_t next) {
    std::string text = "Ovix::_g2_wstring_vformat(): Unknown type \"%";
    text += next == 0 ? std::string(1, '\0') : utf16ToUtf8(std::u16string(1, next));
    text += "\"\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

void _g2_wstring_vformat(G2String& target, const char16_t* format, const G2FormatArg* args, std::size_t count) {
    std::u16string& out = target.str();
    out.clear();
    if (format == nullptr) return;
    const std::u16string_view f(format);
    Formatter formatter(args, count);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t pct = f.find(u'%', pos);
        if (pct == std::u16string_view::npos) {
            out += f.substr(pos);
            return;
        }
        if (pct + 1 < f.size() && f[pct + 1] == u'%') {
            out += f.substr(pos, pct + 1 - pos);
            pos = pct + 2;
            continue;
        }
        const std::size_t end = f.find_first_of(kConversions, pct + 1);
        if (end == std::u16string_view::npos) unknownType(pct + 1 < f.size() ? f[pct + 1] : u'\0');
        out += f.substr(pos, pct - pos);
        formatter.convert(f.substr(pct, end - pct + 1), out);
        pos = end + 1;
    }
}

}  // namespace Ovix
