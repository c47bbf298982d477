// Recorder series 100000 and 101000, hybrid recorder series 102000 and
// 102100, recorder series 480000 and 204000: the chains and what the factory
// builds for their codes, the values the constructors take from the OEM code
// and the option flag, and the read fix-ups in both read forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "product/G2VideoServerTable.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/models/G2ModelKit.h"
#include "support/SeriesTesting.h"

namespace Ovix {
namespace {

using Codes = std::vector<std::uint32_t>;
using Numbers = std::vector<std::int64_t>;
using Arg = G2ModelText::Arg;
using Hybrid = G2ProductInfo_HybridDVR;
using OvixTest::at;
using OvixTest::holds;
using OvixTest::numbers;
using OvixTest::setAt;

// Arguments for the recorder rows: the OEM code, a fixed name, and the option flag stored in its
// byte slot. The flag is cut to one byte, so 0x80 arrives unchanged but 256 would arrive as 0.
G2ModelArgs recorderArgs(std::uint32_t oem = 0, int option = 1) {
    G2ModelArgs args;
    args.oem = oem;
    args.name = u"unit";
    args.bytes[static_cast<int>(Arg::kOption)] = static_cast<std::uint8_t>(option);
    return args;
}

// Option defaults to 1, the same flag the factory passes, so factory-built and row-built objects
// start alike.
std::unique_ptr<G2ProductInfo> build(std::string_view designation, std::uint32_t oem = 0, int option = 1) {
    return OvixTest::buildRow(designation, recorderArgs(oem, option));
}

// Throws std::logic_error for a row that is not a hybrid recorder, so a wrong class ends the case
// with an exception instead of continuing.
Hybrid& hybrid(G2ProductInfo& p) {
    auto* h = dynamic_cast<Hybrid*>(&p);
    if (h == nullptr) throw std::logic_error("not a hybrid recorder");
    return *h;
}

// Lists the audio codec ids in the set's iteration order. The dynamic_cast to a reference throws
// std::bad_cast for a product that is not a video server.
std::vector<std::int32_t> audioIds(G2ProductInfo& p) {
    std::vector<std::int32_t> ids;
    for (const auto& c : dynamic_cast<G2ProductInfo_VideoServer&>(p).audioCodecInfo.codecs) ids.push_back(c.id);
    return ids;
}
void setAudioIds(G2ProductInfo& p, std::initializer_list<std::int32_t> ids) {
    auto& codecs = dynamic_cast<G2ProductInfo_VideoServer&>(p).audioCodecInfo.codecs;
    // Clearing first leaves the set holding only codecs made from the given ids.
    codecs.clear();
    for (std::int32_t id : ids) codecs.insert(G2ProductInfoCaps::AudioCodecInfo::Codec(id));
}

// A description as a device sends it (the row built, its last code replaced
// unless 0, then changed), read into objects of the reading row in both forms.
struct ReadCase {
    const char* what;
    std::string_view row;
    // 0 keeps the row's own last model code, and any other value replaces it before sending.
    std::uint32_t last;
    // Applied after the code is replaced, so changes see the substituted code.
    std::function<void(G2ProductInfo&)> received;
    std::function<void(G2ProductInfo&)> check;
};

void runReadCases(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // readBack builds the row, applies the change, and returns the objects read back in both
        // forms, each checked with the same function.
        auto read = OvixTest::readBack(c.row, recorderArgs(), [&](G2ProductInfo& p) {
            // Replacing the last code lets a case send a code that has no row of its own, such as
            // 100004 or 102103, and see which read adjustments still apply.
            if (c.last != 0) p.modelCodes.back() = c.last;
            c.received(p);
        });
        for (auto& r : read) {
            ASSERT_NE(r, nullptr);
            c.check(*r);
        }
    }
}

// ---- chains and the factory ----------------------------------------------------------------------

TEST(ProductRecorders100000To480000, ModelCodeListsKindAndWhatTheFactoryBuilds) {
    struct Case {
        std::uint32_t code;
        std::string_view designation;
        Codes codes;
    };
    // Hybrid rows have 2000 in second place, and the others have their series code there. The
    // 101000 and 102100 models add their sub-series code before their own.
    const Case cases[] = {
        {100001, "G2ProductInfo_M100001", {1000, 100000, 100001}},
        {100002, "G2ProductInfo_M100002", {1000, 100000, 100002}},
        {100003, "G2ProductInfo_M100003", {1000, 100000, 100003}},
        {101001, "G2ProductInfo_M101001", {1000, 100000, 101000, 101001}},
        {101002, "G2ProductInfo_M101002", {1000, 100000, 101000, 101002}},
        {102001, "G2ProductInfo_M102001_Hybrid", {1000, 2000, 102000, 102001}},
        {102002, "G2ProductInfo_M102002_Hybrid", {1000, 2000, 102000, 102002}},
        {102003, "G2ProductInfo_M102003_Hybrid", {1000, 2000, 102000, 102003}},
        {102004, "G2ProductInfo_M102004_Hybrid", {1000, 2000, 102000, 102004}},
        {102101, "G2ProductInfo_M102101_Hybrid", {1000, 2000, 102000, 102100, 102101}},
        {102102, "G2ProductInfo_M102102_Hybrid", {1000, 2000, 102000, 102100, 102102}},
        {480001, "G2ProductInfo_M480001", {1000, 480000, 480001}},
        {204001, "G2ProductInfo_M204001", {1000, 204000, 204001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designation);
        const auto p = createVideoServerModel(c.code, 1, 7, u"n");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(OvixTest::narrow(modelDesignation(*p)), c.designation);
        EXPECT_EQ(p->modelCodes, c.codes);
        EXPECT_EQ(p->vendor, 1u);
        // A row is a hybrid recorder exactly when 2000 follows 1000 in its chain.
        EXPECT_EQ(dynamic_cast<Hybrid*>(p.get()) != nullptr, c.codes[1] == 2000);
        // The factory passes option flag 1 where the constructor takes one.
        if (c.code < 103000) {
            EXPECT_EQ(at(*p, "40.14"), 1);
        }
        // A clone keeps the class.
        const std::unique_ptr<G2Object> copy = p->clone();
        EXPECT_EQ(OvixTest::narrow(modelDesignation(dynamic_cast<G2ProductInfo&>(*copy))), c.designation);
    }
}

// ---- construction -----------------------------------------------------------------------------

TEST(ProductRecorders100000To480000, OptionFlagSwitchesRemoteAccessValues) {
    struct Case {
        std::string_view row;
        std::uint32_t oem;
        int option;
        std::int64_t flag14;
        Numbers list19;
        std::int64_t mask;
    };
    // On non-hybrid rows a set flag gives 40.14 = 1, 40.19 = {0} and mask 1048543, and a clear one
    // gives 0, {} and 524255. Any nonzero flag byte counts as set. Hybrid rows keep 40.19 empty,
    // and OEM 480 gives them a different pair of masks. In each pair the set flag adds 524288 to
    // the mask.
    const Case cases[] = {
        {"G2ProductInfo_S100000", 0, 0, 0, {}, 524255},
        {"G2ProductInfo_S100000", 0, 1, 1, {0}, 1048543},
        {"G2ProductInfo_S100000", 0, 0x80, 1, {0}, 1048543},  // any value but 0 counts as set
        {"G2ProductInfo_M101002", 0, 0, 0, {}, 524255},
        {"G2ProductInfo_M102001_Hybrid", 480, 0, 0, {}, 3669983},
        {"G2ProductInfo_M102001_Hybrid", 480, 1, 1, {}, 4194271},
        {"G2ProductInfo_M102001_Hybrid", 140, 0, 0, {}, 524255},
        {"G2ProductInfo_M102001_Hybrid", 140, 1, 1, {}, 1048543},
        {"G2ProductInfo_M102102_Hybrid", 480, 1, 1, {}, 4194271},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " OEM " + std::to_string(c.oem) + " option " + std::to_string(c.option));
        const auto p = build(c.row, c.oem, c.option);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(at(*p, "40.14"), c.flag14);
        EXPECT_EQ(numbers(*p, "40.19"), c.list19);
        EXPECT_EQ(at(*p, "62.7"), c.mask);
    }
}

TEST(ProductRecorders100000To480000, CountsByModelAndOemCode) {
    struct Case {
        std::string_view row;
        std::uint32_t oem;
        std::int64_t cameras, value2, value3, value6;
        std::uint8_t hybrid3;  // 80.3, with 80.4, 80.8, 80.9 and 80.10
    };
    // OEM 480 raises hybrid 102001 and 102101 to 24 cameras and hybrid values of 16, against 16
    // and 8 for other OEM codes. 102003 with OEM 480 has only 8 cameras. In every row 61.3 is one
    // more than the hybrid value.
    const Case cases[] = {
        {"G2ProductInfo_M100001", 0, 8, 4, 1, 8, 0},
        {"G2ProductInfo_M100002", 0, 16, 4, 1, 14, 0},
        {"G2ProductInfo_M101001", 0, 8, 8, 1, 8, 0},
        {"G2ProductInfo_M101002", 0, 16, 16, 1, 14, 0},
        {"G2ProductInfo_M102001_Hybrid", 480, 24, 20, 17, 8, 16},
        {"G2ProductInfo_M102001_Hybrid", 140, 16, 12, 9, 8, 8},
        {"G2ProductInfo_M102101_Hybrid", 480, 24, 24, 17, 8, 16},
        {"G2ProductInfo_M102101_Hybrid", 0, 16, 16, 9, 8, 8},
        {"G2ProductInfo_M102003_Hybrid", 480, 8, 8, 5, 4, 4},
        {"G2ProductInfo_M480001", 0, 4, 4, 1, 4, 0},
        {"G2ProductInfo_M204001", 0, 16, 1, 1, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " OEM " + std::to_string(c.oem));
        const auto p = build(c.row, c.oem);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(at(*p, "61.1"), c.cameras);
        EXPECT_EQ(at(*p, "61.2"), c.value2);
        EXPECT_EQ(at(*p, "61.3"), c.value3);
        EXPECT_EQ(at(*p, "61.6"), c.value6);
        // Non-hybrid rows skip this block, so their hybrid3 of 0 is never checked.
        if (auto* h = dynamic_cast<Hybrid*>(p.get())) {
            const auto& d = h->hybridDeviceCaps;
            for (std::uint8_t v : {d.value3, d.value4, d.value8, d.value9, d.value10}) EXPECT_EQ(v, c.hybrid3);
            // value7 is 1 and flag11 is clear on every hybrid row listed.
            EXPECT_EQ(d.value7, 1);
            EXPECT_FALSE(d.flag11);
        }
    }
}

TEST(ProductRecorders100000To480000, HybridValuesByOemCode) {
    using Check = std::function<void(G2ProductInfo&)>;
    struct Case {
        const char* what;
        std::string_view row;
        std::uint32_t oem;
        Check check;
    };
    // In 102100, OEM 140 and 440 swap 40.11 and 40.12 and set 40.15 only for 440, and only OEM 140
    // adds 1200000000 and 1200000001 to 70.1. 40.16 is 1 for OEM 3 on 102000 and for OEM 22 on
    // 102100, and 0 for OEM 23.
    const Case cases[] = {
        {"102100 with OEM 140", "G2ProductInfo_S102100_Hybrid", 140,
         [](G2ProductInfo& p) {
             EXPECT_EQ(at(p, "40.11"), 0);
             EXPECT_EQ(at(p, "40.12"), 1);
             EXPECT_EQ(at(p, "40.15"), 0);
             EXPECT_TRUE(holds(p, "70.1", 1200000000));
             EXPECT_TRUE(holds(p, "70.1", 1200000001));
         }},
        {"102100 with OEM 440", "G2ProductInfo_S102100_Hybrid", 440,
         [](G2ProductInfo& p) {
             EXPECT_EQ(at(p, "40.11"), 1);
             EXPECT_EQ(at(p, "40.12"), 0);
             EXPECT_EQ(at(p, "40.15"), 1);
             EXPECT_FALSE(holds(p, "70.1", 1200000000));
             EXPECT_EQ(at(p, "73.5"), 1);
         }},
        {"102000 with OEM 140 keeps 40.11", "G2ProductInfo_M102002_Hybrid", 140,
         [](G2ProductInfo& p) {
             // A 102000 row with OEM 140 keeps 40.11 at 1 and lacks 1200000000, so the OEM 140
             // values above belong to 102100 alone.
             EXPECT_EQ(at(p, "40.11"), 1);
             EXPECT_FALSE(holds(p, "70.1", 1200000000));
         }},
        {"OEM 3 in 102000", "G2ProductInfo_S102000_Hybrid", 3,
         [](G2ProductInfo& p) { EXPECT_EQ(at(p, "40.16"), 1); }},
        {"OEM 22 in 102100", "G2ProductInfo_M102101_Hybrid", 22,
         [](G2ProductInfo& p) { EXPECT_EQ(at(p, "40.16"), 1); }},
        {"OEM 23 in 102100", "G2ProductInfo_S102100_Hybrid", 23,
         [](G2ProductInfo& p) { EXPECT_EQ(at(p, "40.16"), 0); }},
        {"102003 has no group E", "G2ProductInfo_M102003_Hybrid", 0,
         [](G2ProductInfo& p) {
             EXPECT_FALSE(holds(p, "67.7", 204));
             EXPECT_FALSE(holds(p, "70.1", 300005));
         }},
        {"102004 has group E", "G2ProductInfo_M102004_Hybrid", 0,
         [](G2ProductInfo& p) {
             // Unlike 102003, 102004 holds 204 and 200005 in 67.7 and 300005 in 70.1, and has
             // hybrid value5 of 4.
             EXPECT_TRUE(holds(p, "67.7", 204));
             EXPECT_TRUE(holds(p, "67.7", 200005));
             EXPECT_TRUE(holds(p, "70.1", 300005));
             EXPECT_EQ(hybrid(p).hybridDeviceCaps.value5, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = build(c.row, c.oem);
        ASSERT_NE(p, nullptr);
        c.check(*p);
    }
    // The relay list holds 0 then 1 on every row of both series.
    for (std::string_view row : {"G2ProductInfo_S102000_Hybrid", "G2ProductInfo_M102001_Hybrid",
                                 "G2ProductInfo_M102002_Hybrid", "G2ProductInfo_M102003_Hybrid",
                                 "G2ProductInfo_M102004_Hybrid", "G2ProductInfo_S102100_Hybrid",
                                 "G2ProductInfo_M102101_Hybrid", "G2ProductInfo_M102102_Hybrid"}) {
        SCOPED_TRACE(row);
        const auto p = build(row);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hybrid(*p).hybridRelayCaps.list1, (std::vector<std::uint8_t>{0, 1}));
    }
}

TEST(ProductRecorders100000To480000, Series480000And204000ByOemCode) {
    struct Case {
        std::string_view row;
        std::uint32_t oem;
        const char* path;
        std::int64_t value;
        bool holds;  // whether 70.1 holds value (for a list path)
    };
    // 40.15 is set for OEM 242 and 410 and clear for 0 and 411. 204000 holds 300010 in 70.1 except
    // with OEM 200. Only the 204001 model, not the series row, holds 102 in 67.7.
    const Case cases[] = {
        {"G2ProductInfo_S480000", 242, "40.15", 1, false},
        {"G2ProductInfo_M480001", 410, "40.15", 1, false},
        {"G2ProductInfo_S480000", 0, "40.15", 0, false},
        {"G2ProductInfo_S480000", 411, "40.15", 0, false},
        {"G2ProductInfo_S204000", 200, "70.1", 300010, false},
        {"G2ProductInfo_S204000", 0, "70.1", 300010, true},
        {"G2ProductInfo_M204001", 201, "70.1", 300010, true},
        {"G2ProductInfo_M204001", 0, "70.1", 102, true},
        {"G2ProductInfo_M204001", 0, "67.7", 102, true},
        {"G2ProductInfo_S204000", 0, "67.7", 102, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " OEM " + std::to_string(c.oem) + " " + c.path);
        const auto p = build(c.row, c.oem);
        ASSERT_NE(p, nullptr);
        // For 40.15 the value is compared directly, and the holds field is read only for list
        // paths.
        if (std::string_view(c.path) == "40.15") {
            EXPECT_EQ(at(*p, c.path), c.value);
        } else {
            EXPECT_EQ(holds(*p, c.path, c.value), c.holds);
        }
    }
    const auto s = build("G2ProductInfo_S480000");
    EXPECT_EQ(numbers(*s, "73.9"), (Numbers{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(numbers(*s, "63.2"), (Numbers{1}));
}

// ---- read fix-ups ------------------------------------------------------------------------------

const Numbers kSearchFill = {1, 2, 3, 100, 201, 202, 203, 300, 100002, 200000, 200001, 200003, 300001, 300002,
                             300003, 300004, 400000};

// Each case sends a 100000 or 101000 row changed in one place and checks what reading does to it.
// kSearchFill is the list that an empty 67.7 is filled with.
TEST(ProductRecorders100000To480000, Series100000And101000ReadFixups) {
    // Sends a software version with 65.3 set and 73.1 to 73.3 cleared.
    auto versionWith = [](const char16_t* version) {
        return [version](G2ProductInfo& p) {
            p.softwareVersion = version;
            setAt(p, "65.3", 1);
            setAt(p, "73.1", 0);
            setAt(p, "73.2", 0);
            setAt(p, "73.3", 0);
        };
    };
    // When the version step is taken, 65.3 becomes 0 and 73.1, 73.2 and 73.3 become 1, 2 and 1.
    // Otherwise the sent values stay.
    auto versionStep = [](bool taken) {
        return [taken](G2ProductInfo& p) {
            EXPECT_EQ(at(p, "65.3"), taken ? 0 : 1);
            EXPECT_EQ(at(p, "73.1"), taken ? 1 : 0);
            EXPECT_EQ(at(p, "73.2"), taken ? 2 : 0);
            EXPECT_EQ(at(p, "73.3"), taken ? 1 : 0);
        };
    };
    // Zeroes the three values that the model rows refill with 2, 1 and 524255.
    auto zeroes = [](G2ProductInfo& p) {
        setAt(p, "74.1", 0);
        setAt(p, "67.4", 0);
        setAt(p, "62.7", 0);
    };
    auto defaults = [](bool taken) {
        return [taken](G2ProductInfo& p) {
            EXPECT_EQ(at(p, "74.1"), taken ? 2 : 0);
            EXPECT_EQ(at(p, "67.4"), taken ? 1 : 0);
            EXPECT_EQ(at(p, "62.7"), taken ? 524255 : 0);
        };
    };
    auto searchWith = [](Numbers codes) {
        return [codes](G2ProductInfo& p) {
            auto& list = dynamic_cast<G2ProductInfo_VideoServer&>(p).remoteSearchCaps.list7;
            list = {codes.begin(), codes.end()};
        };
    };
    // 67.7 is compared as a whole list, in order.
    auto searchIs = [](Numbers codes) { return [codes](G2ProductInfo& p) { EXPECT_EQ(numbers(p, "67.7"), codes); }; };
    // A codec set whose lowest id is 1 becomes the single id 7 on 100001 and 101001. A set whose
    // lowest id is 0, or an empty set, stays as sent.
    auto audioWith = [](std::initializer_list<std::int32_t> ids) {
        return [ids](G2ProductInfo& p) { setAudioIds(p, ids); };
    };
    auto audioIs = [](std::vector<std::int32_t> ids) { return [ids](G2ProductInfo& p) { EXPECT_EQ(audioIds(p), ids); }; };
    // Empties 40.19 so that only the read adjustment can put 0 back into it.
    auto accessWith = [](std::int64_t flag14) {
        return [flag14](G2ProductInfo& p) {
            setAt(p, "40.14", flag14);
            dynamic_cast<G2ProductInfo_VideoServer&>(p).remoteAccessableCaps.list19.clear();
        };
    };
    // After reading, a set 40.14 puts 0 into 40.19 whatever the last model code, even 777, while a
    // clear one leaves the list empty.
    auto list19Is = [](Numbers codes) { return [codes](G2ProductInfo& p) { EXPECT_EQ(numbers(p, "40.19"), codes); }; };

    runReadCases({
        {"100002 with 1.0.0", "G2ProductInfo_M100002", 0, versionWith(u"1.0.0"), versionStep(true)},
        {"100002 with 1.0.0.1", "G2ProductInfo_M100002", 0, versionWith(u"1.0.0.1"), versionStep(false)},
        {"100002 with 1.0", "G2ProductInfo_M100002", 0, versionWith(u"1.0"), versionStep(false)},
        {"101001 has no version step", "G2ProductInfo_M101001", 0, versionWith(u"1.0.0"), versionStep(false)},
        {"100004 is no model", "G2ProductInfo_M100001", 100004, versionWith(u"1.0.0"), versionStep(false)},
        {"100001 fills its defaults", "G2ProductInfo_M100001", 0, zeroes, defaults(true)},
        {"101002 fills its defaults", "G2ProductInfo_M101002", 0, zeroes, defaults(true)},
        {"101000 itself does not", "G2ProductInfo_S101000", 0, zeroes, defaults(false)},
        {"100001 fills an empty 67.7", "G2ProductInfo_M100001", 0, searchWith({}), searchIs(kSearchFill)},
        {"101001 fills an empty 67.7", "G2ProductInfo_M101001", 0, searchWith({}), searchIs(kSearchFill)},
        {"100001 keeps a received 67.7", "G2ProductInfo_M100001", 0, searchWith({5, 200005}),
         searchIs({5, 200005})},
        {"100001: codec 1 lowest", "G2ProductInfo_M100001", 0, audioWith({1, 5}), audioIs({7})},
        {"101001: codec 1 lowest", "G2ProductInfo_M101001", 0, audioWith({1, 5}), audioIs({7})},
        {"100003: codec 0 lowest", "G2ProductInfo_M100003", 0, audioWith({0, 1}), audioIs({0, 1})},
        {"100001: no codec", "G2ProductInfo_M100001", 0, audioWith({}), audioIs({})},
        {"100001 keeps a received 62.7", "G2ProductInfo_M100001", 0, [](G2ProductInfo& p) { setAt(p, "62.7", 7); },
         [](G2ProductInfo& p) { EXPECT_EQ(at(p, "62.7"), 7); }},
        {"40.14 set, any code", "G2ProductInfo_M100001", 777, accessWith(1), list19Is({0})},
        {"40.14 set, 101001", "G2ProductInfo_M101001", 0, accessWith(1), list19Is({0})},
        {"40.14 clear", "G2ProductInfo_M100001", 0, accessWith(0), list19Is({})},
    });
    // 62.7 of 0 becomes 524255 whatever the option flag was at construction.
    for (int option : {0, 1}) {
        // readBack is called directly because the construction arguments vary with the option
        // while the change stays the same, and both read objects are checked.
        auto read = OvixTest::readBack("G2ProductInfo_M100003", recorderArgs(0, option),
                                       [](G2ProductInfo& p) { setAt(p, "62.7", 0); });
        for (auto& r : read) EXPECT_EQ(at(*r, "62.7"), 524255) << option;
    }
}

TEST(ProductRecorders100000To480000, SearchFlagAfterReading) {
    struct Case {
        std::string_view row;
        std::uint32_t last;  // 0: the row's own
        std::int64_t flag4;
    };
    // 67.4 reads back as 1 on 102001, 102002, 102101, 102102 and both 204000 rows, and 0
    // elsewhere. Sending 102103 in place of 102101 gives 0, while 204001 sent with last code 1
    // still gives 1.
    const Case cases[] = {
        {"G2ProductInfo_M102001_Hybrid", 0, 1}, {"G2ProductInfo_M102002_Hybrid", 0, 1},
        {"G2ProductInfo_M102003_Hybrid", 0, 0}, {"G2ProductInfo_M102004_Hybrid", 0, 0},
        {"G2ProductInfo_M102101_Hybrid", 0, 1}, {"G2ProductInfo_M102102_Hybrid", 0, 1},
        {"G2ProductInfo_S102100_Hybrid", 0, 0}, {"G2ProductInfo_M102101_Hybrid", 102103, 0},
        {"G2ProductInfo_M204001", 0, 1},        {"G2ProductInfo_S204000", 0, 1},
        {"G2ProductInfo_M204001", 1, 1},        {"G2ProductInfo_M480001", 0, 0},
        {"G2ProductInfo_S480000", 0, 0},
    };
    std::vector<ReadCase> reads;
    for (const Case& c : cases) {
        // The row's designation serves as the case's trace label, and the sent description always
        // has 67.4 cleared.
        reads.push_back({c.row.data(), c.row, c.last, [](G2ProductInfo& p) { setAt(p, "67.4", 0); },
                         [flag4 = c.flag4](G2ProductInfo& p) { EXPECT_EQ(at(p, "67.4"), flag4); }});
    }
    runReadCases(reads);
}

}  // namespace
}  // namespace Ovix
