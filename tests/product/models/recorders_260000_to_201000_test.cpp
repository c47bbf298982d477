// The recorder series 260000 (a plain and a hybrid tree sharing the code),
// 250000 and 251000, and 202000, 201000 and 203000: what the factory builds
// for each code, the values by OEM code and audio flag, and the read
// fix-ups in both read forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/G2String.h"
#include "product/G2VideoServerTable.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/models/G2ModelKit.h"
#include "support/SeriesTesting.h"

namespace Ovix {
namespace {

using Codes = std::vector<std::uint32_t>;
using Items = std::vector<std::int64_t>;
using Hybrid = G2ProductInfo_HybridDVR;
using OvixTest::archiveOf;
using OvixTest::at;
using OvixTest::holds;
using OvixTest::narrow;
using OvixTest::numbers;
using OvixTest::rawOf;
using OvixTest::readArchive;
using OvixTest::readRaw;
using OvixTest::setAt;

constexpr int kAudio = static_cast<int>(G2ModelText::Arg::kAudio);

struct Build {
    std::string_view designation;
    std::uint32_t oem = 0;
    int audio = 1;  // the factory's
};

std::unique_ptr<G2ProductInfo> build(const Build& b) {
    G2ModelArgs args;
    args.oem = b.oem;
    args.name = u"unit";
    args.bytes[kAudio] = static_cast<std::uint8_t>(b.audio);
    return OvixTest::buildRow(b.designation, args);
}

// A hybrid-record scalar (80.N).
std::int64_t hybridAt(G2ProductInfo& p, std::uint8_t tag) {
    auto* h = dynamic_cast<Hybrid*>(&p);
    if (h == nullptr) {
        ADD_FAILURE() << "not a hybrid recorder";
        return -1;
    }
    return G2RecordKit::scalar(h->hybridDeviceCaps, Hybrid::HybridDeviceCaps::recordLayout(), tag).value_or(-1);
}

// ---- what the factory builds -------------------------------------------------------------------------

TEST(ProductRecorders260000To201000, FactoryBuildsEachCodesOwnClass) {
    struct Case {
        std::uint32_t code;
        const char* designation;
        Codes codes;
        bool hybrid;
    };
    const Case cases[] = {
        {261001, "G2ProductInfo_M261001_NoHybrid", {1000, 260000, 261001}, false},
        {261002, "G2ProductInfo_M261002_NoHybrid", {1000, 260000, 261002}, false},
        {261003, "G2ProductInfo_M261003_NoHybrid", {1000, 260000, 261003}, false},
        {260001, "G2ProductInfo_M260001", {1000, 2000, 260000, 260001}, true},
        {260002, "G2ProductInfo_M260002", {1000, 2000, 260000, 260002}, true},
        {260003, "G2ProductInfo_M260003", {1000, 2000, 260000, 260003}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto p = createVideoServerModel(c.code, 1, 0, u"unit");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(narrow(modelDesignation(*p)), c.designation);
        EXPECT_EQ(p->modelCodes, c.codes);
        EXPECT_EQ(p->vendor, 1u);
        EXPECT_NE(dynamic_cast<G2ProductInfo_DVR*>(p.get()), nullptr);
        EXPECT_EQ(dynamic_cast<Hybrid*>(p.get()) != nullptr, c.hybrid);
        EXPECT_EQ(dynamic_cast<G2ProductInfo_NVR*>(p.get()), nullptr);
        const auto copy = p->clone();
        EXPECT_EQ(narrow(modelDesignation(dynamic_cast<const G2ProductInfo&>(*copy))), c.designation);
        EXPECT_EQ(archiveOf(*copy), archiveOf(*p));
    }
}

// Builds a row, changes it as a device would report it, and reads that into
// a fresh object of the row in both forms; check runs on each.
void afterRead(const Build& b, const std::function<void(G2ProductInfo&)>& received,
               const std::function<void(G2ProductInfo&)>& check) {
    const auto device = build(b);
    ASSERT_NE(device, nullptr);
    received(*device);
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "packed" : "keyed");
        const auto read = build(b);
        ASSERT_NE(read, nullptr);
        if (raw) readRaw(rawOf(*device), *read);
        else readArchive(archiveOf(*device), *read);
        check(*read);
    }
}

// ---- 260000, plain and hybrid ----------------------------------------------------------------------

TEST(ProductRecorders260000To201000, Series260000HybridAndPlainTrees) {
    // Sizes: the hybrid model reports 4 cameras more than the plain one.
    struct Pair {
        const char* plain;
        const char* hybrid;
        std::int64_t cameras;
    };
    for (const Pair& k : {Pair{"G2ProductInfo_M261003_NoHybrid", "G2ProductInfo_M260003", 4},
                          Pair{"G2ProductInfo_M261001_NoHybrid", "G2ProductInfo_M260001", 8},
                          Pair{"G2ProductInfo_M261002_NoHybrid", "G2ProductInfo_M260002", 16}}) {
        SCOPED_TRACE(k.hybrid);
        const auto plain = build({k.plain});
        const auto hybrid = build({k.hybrid});
        EXPECT_EQ(at(*plain, "61.1"), k.cameras);
        EXPECT_EQ(at(*hybrid, "61.1"), k.cameras + 4);
        EXPECT_EQ(at(*plain, "61.6"), k.cameras);
        EXPECT_EQ(at(*hybrid, "61.6"), k.cameras);
        EXPECT_EQ(at(*plain, "61.5"), 2);
        EXPECT_EQ(at(*hybrid, "61.5"), 6);
        EXPECT_EQ(hybridAt(*hybrid, 1), k.cameras);
        EXPECT_EQ(hybridAt(*hybrid, 2), k.cameras);
        EXPECT_EQ(hybridAt(*hybrid, 5), 2);
        EXPECT_EQ(hybridAt(*hybrid, 7), 1);
        EXPECT_EQ(hybridAt(*hybrid, 10), 4);
        EXPECT_EQ(hybridAt(*hybrid, 11), 0);
        EXPECT_EQ(dynamic_cast<Hybrid&>(*hybrid).hybridRelayCaps.list1, (std::vector<std::uint8_t>{0, 1}));
    }
    // The hybrid series leaves record 80 at the kind's zeros.
    const auto series = build({"G2ProductInfo_S260000"});
    for (std::uint8_t tag = 1; tag <= 12; ++tag) EXPECT_EQ(hybridAt(*series, tag), 0) << int{tag};

    // 40.15 follows OEM 440 in the hybrid tree only.
    struct Oem {
        const char* designation;
        std::uint32_t oem;
        std::int64_t v40_15;
    };
    for (const Oem& k : {Oem{"G2ProductInfo_M260001", 440, 1}, Oem{"G2ProductInfo_M260001", 441, 0},
                         Oem{"G2ProductInfo_S260000", 440, 1}, Oem{"G2ProductInfo_M261001_NoHybrid", 440, 0},
                         Oem{"G2ProductInfo_M261001_NoHybrid", 0, 0}}) {
        SCOPED_TRACE(testing::Message() << k.designation << " oem " << k.oem);
        EXPECT_EQ(at(*build({k.designation, k.oem}), "40.15"), k.v40_15);
    }

    // The events only the hybrid tree knows.
    const auto plain = build({"G2ProductInfo_M261002_NoHybrid"});
    const auto hybrid = build({"G2ProductInfo_M260002"});
    for (std::int64_t code : {104, 105, 205, 206, 500000}) {
        EXPECT_TRUE(holds(*hybrid, "67.7", code)) << code;
        EXPECT_FALSE(holds(*plain, "67.7", code)) << code;
    }
    EXPECT_TRUE(holds(*hybrid, "70.1", 500001));
    EXPECT_FALSE(holds(*plain, "70.1", 500001));
    EXPECT_EQ(numbers(*plain, "67.7").size(), 20u);
    EXPECT_EQ(numbers(*hybrid, "70.1").size(), 42u);
    EXPECT_EQ(at(*plain, "60.2"), 0);
    EXPECT_EQ(at(*hybrid, "60.2"), 1);
    // Otherwise the trees agree.
    for (const char* path : {"40.14", "62.7", "67.10", "68.10", "73.11", "75.1"}) {
        EXPECT_EQ(at(*plain, path), at(*hybrid, path)) << path;
    }
    EXPECT_EQ(at(*plain, "62.7"), 1048543);
    EXPECT_EQ(numbers(*hybrid, "40.19"), (Items{0}));
}

TEST(ProductRecorders260000To201000, Series260000ReadAddsZeroTo40_19WhenFlag14IsSet) {
    struct Case {
        const char* designation;
        bool flag14;
        Items received;
        Items expected;
    };
    const Case cases[] = {
        {"G2ProductInfo_M261001_NoHybrid", true, {2}, {0, 2}},
        {"G2ProductInfo_M260001", true, {}, {0}},
        {"G2ProductInfo_S260000_NoHybrid", true, {0, 1}, {0, 1}},
        {"G2ProductInfo_M261001_NoHybrid", false, {2}, {2}},
        {"G2ProductInfo_M260003", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.designation << " flag " << c.flag14);
        afterRead(
            {c.designation},
            [&c](G2ProductInfo& p) {
                auto& caps = dynamic_cast<G2ProductInfo_DVR&>(p).remoteAccessableCaps;
                caps.flag14 = c.flag14;
                caps.list19.clear();
                for (std::int64_t v : c.received) caps.list19.insert(static_cast<std::uint8_t>(v));
            },
            [&c](G2ProductInfo& p) { EXPECT_EQ(numbers(p, "40.19"), c.expected); });
    }
}

}  // namespace
}  // namespace Ovix
