// GUIDs, result codes, text conversion and the automation value conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/com/Base.h"
#include "platform/com/Variant.h"

using namespace Ovix::Com;

TEST(ComGuid, ParsesAndFormatsTheRegistryForm) {
    constexpr Guid g = makeGuid("{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
    EXPECT_EQ(g.data1, 0x7DD95801u);
    EXPECT_EQ(g.data2, 0x9882u);
    EXPECT_EQ(g.data3, 0x11CFu);
    EXPECT_EQ(g.data4[0], 0x9F);
    EXPECT_EQ(g.data4[7], 0xC4);
    EXPECT_EQ(g.toString(), "{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
    EXPECT_EQ(Guid::parse("{7dd95801-9882-11cf-9fa9-00aa006c42c4}"), g);
    EXPECT_EQ(Guid::parse(u"{7DD95801-9882-11CF-9FA9-00AA006C42C4}"), g);
    EXPECT_TRUE(Guid{}.isNull());
    EXPECT_FALSE(g.isNull());
}

TEST(ComGuid, RejectsEverythingElse) {
    const char* bad[] = {
        "",
        "7DD95801-9882-11CF-9FA9-00AA006C42C4",     // no braces
        "{7DD95801-9882-11CF-9FA9-00AA006C42C4",    // one brace
        "{7DD95801-9882-11CF-9FA9-00AA006C42C4} ",  // trailing space
        " {7DD95801-9882-11CF-9FA9-00AA006C42C4}",
        "{7DD95801-9882-11CF-9FA900AA006C42C4-}",  // dash moved
        "{7DD9580G-9882-11CF-9FA9-00AA006C42C4}",  // not hex
        "{7DD95801+9882-11CF-9FA9-00AA006C42C4}",
        "{7DD95801-9882-11CF-9FA9-00AA006C42C}",   // short
        "{-7D95801-9882-11CF-9FA9-00AA006C42C4}",  // sign inside a field
    };
    for (const char* s : bad) EXPECT_FALSE(Guid::parse(s).has_value()) << s;
    EXPECT_FALSE(Guid::parse(u"{7DD95801-9882-11CF-9FA9-00AA006C42\u00C4}").has_value());
}

TEST(ComResult, NamesAndClasses) {
    EXPECT_EQ(hresultName(S_OK), "S_OK");
    EXPECT_EQ(hresultName(DISP_E_TYPEMISMATCH), "DISP_E_TYPEMISMATCH");
    EXPECT_EQ(hresultName(RPC_E_WRONG_THREAD), "RPC_E_WRONG_THREAD");
    EXPECT_EQ(hresultName(hresult(0x80012345)), "0x80012345");
    EXPECT_EQ(static_cast<std::uint32_t>(SELFREG_E_TYPELIB), 0x80040200u);
    EXPECT_EQ(static_cast<std::uint32_t>(SELFREG_E_CLASS), 0x80040201u);
    EXPECT_TRUE(failed(E_FAIL));
    EXPECT_TRUE(succeeded(S_FALSE));
}

TEST(ComText, Utf8AndUtf16RoundTripAndRepair) {
    const std::u16string wide = u"a\u00E9\u20AC\U0001F600";
    EXPECT_EQ(toUtf8(wide), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(fromUtf8(toUtf8(wide)), wide);
    EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
    EXPECT_EQ(fromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");                        // overlong
    EXPECT_EQ(fromUtf8("x\xE2\x82"), u"x\uFFFD\uFFFD");                      // cut short
    EXPECT_EQ(fromUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");              // encoded surrogate
    EXPECT_TRUE(equalsIgnoreCase(u"IConnect", u"iconnect"));
    EXPECT_FALSE(equalsIgnoreCase(u"IConnect", u"IConnectEx"));
}

namespace {

struct Conversion {
    Variant from;
    VarType to;
    HRESULT hr;
    Variant expected;  // when hr is S_OK
};

}  // namespace

TEST(ComVariant, ConvertsLikeADispatchCall) {
    const Conversion cases[] = {
        // to I2
        {Variant::i4(32767), VarType::I2, S_OK, Variant::i2(32767)},
        {Variant::i4(-32768), VarType::I2, S_OK, Variant::i2(-32768)},
        {Variant::i4(32768), VarType::I2, DISP_E_OVERFLOW, {}},
        {Variant::i4(-40000), VarType::I2, DISP_E_OVERFLOW, {}},
        {Variant::boolean(true), VarType::I2, S_OK, Variant::i2(-1)},
        {Variant::boolean(false), VarType::I2, S_OK, Variant::i2(0)},
        {Variant(), VarType::I2, S_OK, Variant::i2(0)},
        {Variant::r8(2.5), VarType::I2, S_OK, Variant::i2(2)},  // half to even
        {Variant::r8(3.5), VarType::I2, S_OK, Variant::i2(4)},
        {Variant::r8(-2.5), VarType::I2, S_OK, Variant::i2(-2)},
        {Variant::r8(32767.4), VarType::I2, S_OK, Variant::i2(32767)},
        {Variant::r8(32767.5), VarType::I2, DISP_E_OVERFLOW, {}},
        {Variant::r8(std::nan("")), VarType::I2, DISP_E_OVERFLOW, {}},
        {Variant::bstr(" 8016 "), VarType::I2, S_OK, Variant::i2(8016)},
        {Variant::bstr("+12"), VarType::I2, S_OK, Variant::i2(12)},
        {Variant::bstr("-7"), VarType::I2, S_OK, Variant::i2(-7)},
        {Variant::bstr("1e3"), VarType::I2, S_OK, Variant::i2(1000)},
        {Variant::bstr("40000"), VarType::I2, DISP_E_OVERFLOW, {}},
        {Variant::bstr("abc"), VarType::I2, DISP_E_TYPEMISMATCH, {}},
        {Variant::bstr(""), VarType::I2, DISP_E_TYPEMISMATCH, {}},
        {Variant::bstr("0x10"), VarType::I2, DISP_E_TYPEMISMATCH, {}},
        {Variant::bstr("inf"), VarType::I2, DISP_E_TYPEMISMATCH, {}},
        {Variant::bstr("12 13"), VarType::I2, DISP_E_TYPEMISMATCH, {}},
        {Variant::bstr(u"\uFF11"), VarType::I2, DISP_E_TYPEMISMATCH, {}},  // full-width digit
        // to I4
        {Variant::i2(-5), VarType::I4, S_OK, Variant::i4(-5)},
        {Variant::r8(2147483647.0), VarType::I4, S_OK, Variant::i4(2147483647)},
        {Variant::r8(2147483648.0), VarType::I4, DISP_E_OVERFLOW, {}},
        {Variant::bstr("1e400"), VarType::I4, DISP_E_OVERFLOW, {}},
        {Variant::bstr("70000"), VarType::I4, S_OK, Variant::i4(70000)},
        // to R8
        {Variant::i4(3), VarType::R8, S_OK, Variant::r8(3)},
        {Variant::bstr("1.25"), VarType::R8, S_OK, Variant::r8(1.25)},
        {Variant::boolean(true), VarType::R8, S_OK, Variant::r8(-1)},
        {Variant::bstr("1e400"), VarType::R8, DISP_E_OVERFLOW, {}},
        // to BOOL
        {Variant::i4(0), VarType::Bool, S_OK, Variant::boolean(false)},
        {Variant::i2(5), VarType::Bool, S_OK, Variant::boolean(true)},
        {Variant::r8(0.5), VarType::Bool, S_OK, Variant::boolean(true)},
        {Variant::bstr("TRUE"), VarType::Bool, S_OK, Variant::boolean(true)},
        {Variant::bstr("false"), VarType::Bool, S_OK, Variant::boolean(false)},
        {Variant::bstr("-1"), VarType::Bool, S_OK, Variant::boolean(true)},
        {Variant::bstr("yes"), VarType::Bool, DISP_E_TYPEMISMATCH, {}},
        {Variant(), VarType::Bool, S_OK, Variant::boolean(false)},
        // to BSTR
        {Variant::i2(-12), VarType::Bstr, S_OK, Variant::bstr("-12")},
        {Variant::i4(70000), VarType::Bstr, S_OK, Variant::bstr("70000")},
        {Variant::r8(0.1), VarType::Bstr, S_OK, Variant::bstr("0.1")},
        {Variant::boolean(true), VarType::Bstr, S_OK, Variant::bstr("True")},
        {Variant(), VarType::Bstr, S_OK, Variant::bstr("")},
        {Variant::bstr(u"\u00E9"), VarType::Bstr, S_OK, Variant::bstr(u"\u00E9")},
        // to EMPTY
        {Variant::i4(1), VarType::Empty, S_OK, Variant()},
    };
    for (const Conversion& c : cases) {
        Variant out = Variant::i4(12345);
        const HRESULT hr = c.from.changeType(c.to, out);
        EXPECT_EQ(hresultName(hr), hresultName(c.hr)) << c.from.toString() << " -> " << varTypeName(c.to);
        if (c.hr == S_OK) {
            EXPECT_EQ(out, c.expected) << c.from.toString() << " -> " << out.toString();
        }
    }
}

TEST(ComVariant, AccessorsAndRendering) {
    EXPECT_EQ(Variant::i2(3).type(), VarType::I2);
    EXPECT_EQ(Variant::i2(3).asI4(), 0);  // wrong accessor: the zero value
    EXPECT_EQ(Variant().asBstr(), u"");
    EXPECT_EQ(Variant::bstr("x\"y").toString(), "BSTR \"x\"y\"");
    EXPECT_EQ(Variant::boolean(true).toString(), "BOOL true");
    EXPECT_EQ(Variant().toString(), "EMPTY");
    EXPECT_NE(Variant::i2(1), Variant::i4(1));  // same number, different type
}

TEST(ComVariant, ASecretTextLivesInOneStorageAndIsWipedToEmpty) {
    const std::u16string_view secret = u"pw";
    Variant v = Variant::secretText(secret);
    ASSERT_EQ(v.type(), VarType::Bstr);
    EXPECT_EQ(v.asBstr(), secret);
    // Outside the string's in-place buffer even when short: moving the
    // value hands the storage over and leaves no copy of the units behind.
    EXPECT_GE(v.asBstr().capacity(), 16u);
    const char16_t* storage = v.asBstr().data();
    Variant moved = std::move(v);
    EXPECT_EQ(moved.asBstr().data(), storage);
    moved.wipe();
    EXPECT_TRUE(moved.isEmpty());
    Variant number = Variant::i4(5);
    number.wipe();
    EXPECT_TRUE(number.isEmpty());
}
