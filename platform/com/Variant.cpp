#include "platform/com/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Ovix::Com {

const char* varTypeName(VarType t) {
    switch (t) {
    case VarType::Empty:
        return "EMPTY";
    case VarType::I2:
        return "I2";
    case VarType::I4:
        return "I4";
    case VarType::R8:
        return "R8";
    case VarType::Bstr:
        return "BSTR";
    case VarType::Bool:
        return "BOOL";
    }
    return "?";
}

VarType Variant::type() const {
    switch (v_.index()) {
    case 1:
        return VarType::I2;
    case 2:
        return VarType::I4;
    case 3:
        return VarType::R8;
    case 4:
        return VarType::Bstr;
    case 5:
        return VarType::Bool;
    default:
        return VarType::Empty;
    }
}

std::int16_t Variant::asI2() const {
    const auto* p = std::get_if<std::int16_t>(&v_);
    return p != nullptr ? *p : 0;
}
std::int32_t Variant::asI4() const {
    const auto* p = std::get_if<std::int32_t>(&v_);
    return p != nullptr ? *p : 0;
}
double Variant::asR8() const {
    const auto* p = std::get_if<double>(&v_);
    return p != nullptr ? *p : 0.0;
}
bool Variant::asBool() const {
    const auto* p = std::get_if<bool>(&v_);
    return p != nullptr && *p;
}
Variant Variant::secretText(std::u16string_view units) {
    Variant v;
    Bstr& text = v.v_.emplace<Bstr>();
    // Past the in-place buffer of short texts: a move then hands the
    // storage over instead of copying the units.
    text.reserve(units.size() < 16 ? 16 : units.size());
    text.append(units);
    return v;
}

void Variant::wipe() noexcept {
    if (auto* text = std::get_if<Bstr>(&v_)) {
        // The whole storage, also what a shorter text left behind.
        text->resize(text->capacity());
        ::explicit_bzero(text->data(), text->size() * sizeof(char16_t));
        text->clear();
    }
    v_ = std::monostate{};
}

const Bstr& Variant::asBstr() const {
    static const Bstr kEmpty;
    const auto* p = std::get_if<Bstr>(&v_);
    return p != nullptr ? *p : kEmpty;
}

namespace {

// Reads a decimal number from automation text: optional spaces, an
// optional sign, digits with an optional fraction and exponent, optional
// spaces. Anything else is not a number.
bool parseNumber(const Bstr& text, double& out) {
    std::string ascii;
    ascii.reserve(text.size());
    for (char16_t c : text) {
        if (c > 0x7F) return false;
        ascii += static_cast<char>(c);
    }
    std::size_t b = 0, e = ascii.size();
    while (b < e && (ascii[b] == ' ' || ascii[b] == '\t')) ++b;
    while (e > b && (ascii[e - 1] == ' ' || ascii[e - 1] == '\t')) --e;
    if (b == e) return false;
    if (ascii[b] == '+') ++b;  // from_chars takes '-' but not '+'
    if (b == e) return false;
    // Only digits, one sign, '.', exponent: reject "inf", "nan", hex.
    for (std::size_t i = b; i < e; ++i) {
        const char c = ascii[i];
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
    }
    const char* first = ascii.data() + b;
    const char* last = ascii.data() + e;
    const auto r = std::from_chars(first, last, out, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        out = std::numeric_limits<double>::infinity();  // reported as overflow
        return true;
    }
    return r.ec == std::errc() && r.ptr == last;
}

// Rounds half to even and checks the range of the target integer.
template <class Int>
HRESULT realToInt(double d, Int& out) {
    if (std::isnan(d)) return DISP_E_OVERFLOW;
    const double r = std::nearbyint(d);  // default rounding: half to even
    if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
        r > static_cast<double>(std::numeric_limits<Int>::max()))
        return DISP_E_OVERFLOW;
    out = static_cast<Int>(r);
    return S_OK;
}

// The numeric value of a variant, for the numeric targets.
HRESULT numericValue(const Variant& v, double& out) {
    switch (v.type()) {
    case VarType::Empty:
        out = 0;
        return S_OK;
    case VarType::I2:
        out = v.asI2();
        return S_OK;
    case VarType::I4:
        out = v.asI4();
        return S_OK;
    case VarType::R8:
        out = v.asR8();
        return S_OK;
    case VarType::Bool:
        out = v.asBool() ? -1 : 0;
        return S_OK;
    case VarType::Bstr:
        return parseNumber(v.asBstr(), out) ? S_OK : DISP_E_TYPEMISMATCH;
    }
    return DISP_E_BADVARTYPE;
}

Bstr numberText(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return fromUtf8(buf);
}

}  // namespace

HRESULT Variant::changeType(VarType to, Variant& out) const {
    if (to == type()) {
        out = *this;
        return S_OK;
    }
    switch (to) {
    case VarType::Empty:
        out = Variant();
        return S_OK;
    case VarType::I2: {
        double d = 0;
        if (HRESULT hr = numericValue(*this, d); failed(hr)) return hr;
        std::int16_t v = 0;
        if (HRESULT hr = realToInt(d, v); failed(hr)) return hr;
        out = Variant::i2(v);
        return S_OK;
    }
    case VarType::I4: {
        double d = 0;
        if (HRESULT hr = numericValue(*this, d); failed(hr)) return hr;
        std::int32_t v = 0;
        if (HRESULT hr = realToInt(d, v); failed(hr)) return hr;
        out = Variant::i4(v);
        return S_OK;
    }
    case VarType::R8: {
        double d = 0;
        if (HRESULT hr = numericValue(*this, d); failed(hr)) return hr;
        if (std::isinf(d)) return DISP_E_OVERFLOW;
        out = Variant::r8(d);
        return S_OK;
    }
    case VarType::Bool: {
        if (type() == VarType::Bstr) {
            const Bstr& s = asBstr();
            if (equalsIgnoreCase(s, u"true")) {
                out = Variant::boolean(true);
                return S_OK;
            }
            if (equalsIgnoreCase(s, u"false")) {
                out = Variant::boolean(false);
                return S_OK;
            }
        }
        double d = 0;
        if (HRESULT hr = numericValue(*this, d); failed(hr)) return hr;
        out = Variant::boolean(d != 0);
        return S_OK;
    }
    case VarType::Bstr:
        switch (type()) {
        case VarType::Empty:
            out = Variant::bstr(Bstr());
            return S_OK;
        case VarType::I2:
            out = Variant::bstr(fromUtf8(std::to_string(asI2())));
            return S_OK;
        case VarType::I4:
            out = Variant::bstr(fromUtf8(std::to_string(asI4())));
            return S_OK;
        case VarType::R8:
            out = Variant::bstr(numberText(asR8()));
            return S_OK;
        case VarType::Bool:
            out = Variant::bstr(Bstr(asBool() ? u"True" : u"False"));
            return S_OK;
        case VarType::Bstr:
            break;
        }
        break;
    }
    return DISP_E_BADVARTYPE;
}

std::string Variant::toString() const {
    switch (type()) {
    case VarType::Empty:
        return "EMPTY";
    case VarType::I2:
        return "I2 " + std::to_string(asI2());
    case VarType::I4:
        return "I4 " + std::to_string(asI4());
    case VarType::R8:
        return "R8 " + toUtf8(numberText(asR8()));
    case VarType::Bool:
        return asBool() ? "BOOL true" : "BOOL false";
    case VarType::Bstr:
        return "BSTR \"" + toUtf8(asBstr()) + "\"";
    }
    return "?";
}

}  // namespace Ovix::Com
