#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "platform/com/Base.h"

// Automation values: a tagged value of one of the types automation methods
// and events use, with the conversions a dispatch call applies to its
// arguments.

namespace Ovix::Com {

// Type tags, with the usual automation numbers.
enum class VarType : std::uint16_t {
    Empty = 0,
    I2 = 2,    // int16
    I4 = 3,    // int32
    R8 = 5,    // double
    Bstr = 8,  // UTF-16 text
    Bool = 11  // boolean; as a number true is -1
};

// "EMPTY", "I2", "I4", "R8", "BSTR", "BOOL".
const char* varTypeName(VarType t);

inline constexpr std::int16_t VARIANT_TRUE = -1;
inline constexpr std::int16_t VARIANT_FALSE = 0;

class Variant {
public:
    Variant() = default;
    static Variant i2(std::int16_t v) { return Variant(v); }
    static Variant i4(std::int32_t v) { return Variant(v); }
    static Variant r8(double v) { return Variant(v); }
    static Variant boolean(bool v) { return Variant(v); }
    static Variant bstr(Bstr v) { return Variant(std::move(v)); }
    static Variant bstr(std::string_view utf8) { return Variant(fromUtf8(utf8)); }
    // A text that is a secret (a password): built in place, so no copy of
    // it is left behind; wipe() clears it.
    static Variant secretText(std::u16string_view units);

    VarType type() const;
    bool isEmpty() const { return type() == VarType::Empty; }
    // Overwrites a held text with zeros, then empties the value: for values
    // that carried a secret.
    void wipe() noexcept;

    // The value of the held type; the caller checks type() first (a wrong
    // type gives the zero value).
    std::int16_t asI2() const;
    std::int32_t asI4() const;
    double asR8() const;
    bool asBool() const;
    const Bstr& asBstr() const;

    // Converts to another type as a dispatch call converts arguments:
    //   to I2/I4: from numbers, from BOOL (-1/0), from EMPTY (0) and from a
    //     decimal text (spaces around allowed, fraction and exponent allowed);
    //     reals round half to even; out of range -> DISP_E_OVERFLOW;
    //   to R8: likewise;
    //   to BOOL: numbers (non-zero is true), EMPTY (false), the texts "True"
    //     and "False" in any case, or a number in text;
    //   to BSTR: decimal text of a number ("%.15g" for reals), "True"/"False",
    //     empty text for EMPTY;
    //   to EMPTY: always.
    // A text that is not a number -> DISP_E_TYPEMISMATCH.
    HRESULT changeType(VarType to, Variant& out) const;

    // One-line rendering for logs and tests: `I2 5`, `BSTR "x"`, `EMPTY`.
    std::string toString() const;

    friend bool operator==(const Variant&, const Variant&) = default;

private:
    using Value = std::variant<std::monostate, std::int16_t, std::int32_t, double, Bstr, bool>;
    explicit Variant(std::int16_t v) : v_(v) {}
    explicit Variant(std::int32_t v) : v_(v) {}
    explicit Variant(double v) : v_(v) {}
    explicit Variant(bool v) : v_(v) {}
    explicit Variant(Bstr v) : v_(std::move(v)) {}

    Value v_;
};

// Mapping between C++ parameter types and automation types, used by the
// dispatch table and events: int16_t <-> I2, int32_t <-> I4, double <-> R8,
// bool <-> BOOL, Bstr <-> BSTR, void <-> EMPTY (no result).
template <class T>
struct VarTypeOf;
template <>
struct VarTypeOf<void> {
    static constexpr VarType value = VarType::Empty;
};
template <>
struct VarTypeOf<std::int16_t> {
    static constexpr VarType value = VarType::I2;
    static std::int16_t get(const Variant& v) { return v.asI2(); }
    static Variant make(std::int16_t x) { return Variant::i2(x); }
};
template <>
struct VarTypeOf<std::int32_t> {
    static constexpr VarType value = VarType::I4;
    static std::int32_t get(const Variant& v) { return v.asI4(); }
    static Variant make(std::int32_t x) { return Variant::i4(x); }
};
template <>
struct VarTypeOf<double> {
    static constexpr VarType value = VarType::R8;
    static double get(const Variant& v) { return v.asR8(); }
    static Variant make(double x) { return Variant::r8(x); }
};
template <>
struct VarTypeOf<bool> {
    static constexpr VarType value = VarType::Bool;
    static bool get(const Variant& v) { return v.asBool(); }
    static Variant make(bool x) { return Variant::boolean(x); }
};
template <>
struct VarTypeOf<Bstr> {
    static constexpr VarType value = VarType::Bstr;
    static const Bstr& get(const Variant& v) { return v.asBstr(); }
    static Variant make(Bstr x) { return Variant::bstr(std::move(x)); }
};

}  // namespace Ovix::Com
