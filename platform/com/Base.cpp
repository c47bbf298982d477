#include "platform/com/Base.h"

#include <cstdio>

#include "platform/Unicode.h"

namespace Ovix::Com {

std::string hresultName(HRESULT hr) {
    struct Entry {
        HRESULT code;
        const char* name;
    };
    static constexpr Entry kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_ABORT, "E_ABORT"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
        {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
        {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
        {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
        {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
        {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
        {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
        {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
        {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
        {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
        {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
        {TYPE_E_ELEMENTNOTFOUND, "TYPE_E_ELEMENTNOTFOUND"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {REGDB_E_READREGDB, "REGDB_E_READREGDB"},
        {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
        {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
        {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
        {RPC_E_WRONG_THREAD, "RPC_E_WRONG_THREAD"},
        {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
        {CONNECT_E_ADVISELIMIT, "CONNECT_E_ADVISELIMIT"},
        {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT"},
    };
    for (const Entry& e : kNames)
        if (e.code == hr) return e.name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

namespace {

template <class Char>
std::optional<Guid> parseGuid(std::basic_string_view<Char> s) {
    if (s.size() != 38 || s[0] != '{' || s[37] != '}') return std::nullopt;
    char a[39];
    for (std::size_t i = 0; i < 38; ++i) {
        if (s[i] > 0x7F) return std::nullopt;
        a[i] = static_cast<char>(s[i]);
    }
    a[38] = 0;
    if (a[9] != '-' || a[14] != '-' || a[19] != '-' || a[24] != '-') return std::nullopt;
    auto field = [&](std::size_t pos, int n, std::uint64_t& out) {
        out = 0;
        for (int i = 0; i < n; ++i) {
            const int d = detail::hexValue(a[pos + static_cast<std::size_t>(i)]);
            if (d < 0) return false;
            out = (out << 4) | static_cast<std::uint64_t>(d);
        }
        return true;
    };
    Guid g;
    std::uint64_t v = 0;
    if (!field(1, 8, v)) return std::nullopt;
    g.data1 = static_cast<std::uint32_t>(v);
    if (!field(10, 4, v)) return std::nullopt;
    g.data2 = static_cast<std::uint16_t>(v);
    if (!field(15, 4, v)) return std::nullopt;
    g.data3 = static_cast<std::uint16_t>(v);
    for (int i = 0; i < 2; ++i) {
        if (!field(20 + 2 * static_cast<std::size_t>(i), 2, v)) return std::nullopt;
        g.data4[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    }
    for (int i = 0; i < 6; ++i) {
        if (!field(25 + 2 * static_cast<std::size_t>(i), 2, v)) return std::nullopt;
        g.data4[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    }
    return g;
}

}  // namespace

std::optional<Guid> Guid::parse(std::string_view text) {
    return parseGuid(text);
}
std::optional<Guid> Guid::parse(std::u16string_view text) {
    return parseGuid(text);
}

std::string Guid::toString() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(data1),
                  static_cast<unsigned>(data2), static_cast<unsigned>(data3), data4[0], data4[1], data4[2], data4[3],
                  data4[4], data4[5], data4[6], data4[7]);
    return buf;
}

std::string toUtf8(std::u16string_view s) { return utf16ToUtf8Lossy(s); }

std::u16string fromUtf8(std::string_view s) { return utf8ToUtf16Lossy(s); }

bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace Ovix::Com
