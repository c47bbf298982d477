// The network recorder series 840000, 530000, 440000 and 441000, 380000,
// 290000 and 270000, and the chain 240000 -> 241000 -> 242000 / 243000: their
// values by OEM code, OEM variant, flag and info byte, their model-code
// lists, and their read fix-ups in both read forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "product/G2VideoServerTable.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/models/G2ModelKit.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using NVR = G2ProductInfo_NVR;
using Items = std::vector<std::int64_t>;
using Codes = std::vector<std::uint32_t>;
using OvixTest::archiveOf;
using OvixTest::narrow;
using OvixTest::rawOf;
using OvixTest::readArchive;
using OvixTest::readRaw;

// Builds network recorder models by designation with a chosen OEM code, OEM variant, flag byte and
// info byte, then checks the scalar values, event-code collections and model-code lists they end
// up with. Each test hands a table of cases to checkBuilt or to checkRead. checkBuilt builds each
// case through build and compares the result with an Expect. checkRead builds a source object,
// edits it, then reads it in keyed and packed form into fresh objects built from the designation
// alone. Fields are named by dotted tag paths such as "73.24": num resolves scalars through the
// record layouts and items resolves collections, so one path string serves values, holds, lacks
// and exactly checks alike.
constexpr std::uint8_t kOption = static_cast<std::uint8_t>(G2ModelText::Arg::kOption);
// kOption and kInfo are the slots of args.bytes that carry the flag byte and the info byte into
// buildModel.
constexpr std::uint8_t kInfo = static_cast<std::uint8_t>(G2ModelText::Arg::kInfo);

// The inputs of one build. flag and info default to the bytes the factory passes, so a case that
// names only a designation and an OEM code gets the factory's bytes, and checkRead can build its
// read targets from the designation alone.
struct Build {
    std::string_view designation;
    std::uint32_t oem = 0;
    std::uint16_t variant = 0;
    std::uint8_t flag = 1;  // the factory's
    std::uint8_t info = 2;  // the factory's
};

// Copies a Build into model arguments under the fixed name u"nvr" and builds through buildModel.
// Every setting the builder refuses becomes its own test failure with file and line. A null result
// fails the test but is still returned, so callers assert before using it.
std::unique_ptr<G2ProductInfo> build(const Build& b) {
    G2ModelArgs args;
    args.oem = b.oem;
    args.oemVariant = b.variant;
    args.name = u"nvr";
    args.bytes[kOption] = b.flag;
    args.bytes[kInfo] = b.info;
    std::vector<G2ModelRefusal> refused;
    std::unique_ptr<G2ProductInfo> p = buildModel(b.designation, args, &refused);
    for (const G2ModelRefusal& r : refused) ADD_FAILURE() << r.file << ":" << r.line << ": setting refused";
    EXPECT_NE(p, nullptr) << b.designation;
    return p;
}

// Views a built product as a network recorder, so a product of another type is reported here
// rather than at each caller.
NVR& nvr(G2ProductInfo& p) {
    auto* n = dynamic_cast<NVR*>(&p);
    EXPECT_NE(n, nullptr);
    return *n;
}

// ---- fields by tag path ------------------------------------------------------------------------------

std::vector<std::uint8_t> tagsOf(std::string_view path) {
    // Parses a dotted decimal path into one byte per segment. It accumulates digits and pushes the
    // value at each dot and once at the end, so "61.7.1" gives {61, 7, 1}.
    std::vector<std::uint8_t> tags;
    std::uint32_t v = 0;
    for (char ch : path) {
        if (ch == '.') {
            tags.push_back(static_cast<std::uint8_t>(v));
            v = 0;
        } else {
            v = v * 10 + static_cast<std::uint32_t>(ch - '0');
        }
    }
    tags.push_back(static_cast<std::uint8_t>(v));
    return tags;
}

// Reads one scalar field of a record by tag through that record type's own layout. A tag with no
// scalar records a failure and yields -1, which normally also fails the caller's comparison.
template <class R>
std::int64_t scalarOf(const R& record, std::uint8_t tag) {
    const std::optional<std::int64_t> v = G2RecordKit::scalar(record, R::recordLayout(), tag);
    EXPECT_TRUE(v.has_value()) << "no scalar under tag " << int{tag};
    return v.value_or(-1);
}

// A scalar field of a network recorder.
std::int64_t num(const NVR& n, std::string_view path) {
    const std::vector<std::uint8_t> t = tagsOf(path);
    // The one-tag path "6" is the object's OEM variant, outside any record. The three-tag path
    // 61.7.1 reaches the first value of the network device info nested inside the device
    // capabilities.
    if (t.size() == 1 && t[0] == 6) return n.oemVariant;
    if (t == std::vector<std::uint8_t>{61, 7, 1}) return n.deviceCaps.networkDeviceInfo.value1;
    // Every other path must be a record tag followed by a field tag. Paths of other lengths return
    // -1 without a failure of their own, leaving the comparison in check to report them.
    if (t.size() != 2) return -1;
    // The first tag selects the capability record and the second is looked up in that record's
    // layout, so "62.7" is field tag 7 of the remote access capabilities.
    switch (t[0]) {
        case 40: return scalarOf(n.remoteAccessableCaps, t[1]);
        case 43: return scalarOf(n.snmpSupportCaps, t[1]);
        case 44: return scalarOf(n.anprSupportCaps, t[1]);
        case 60: return scalarOf(n.basicInfo, t[1]);
        case 61: return scalarOf(n.deviceCaps, t[1]);
        case 62: return scalarOf(n.remoteAccessCaps, t[1]);
        case 65: return scalarOf(n.remoteWatchCaps, t[1]);
        case 67: return scalarOf(n.remoteSearchCaps, t[1]);
        case 68: return scalarOf(n.remoteClipCopyCaps, t[1]);
        case 73: return scalarOf(n.remoteAdminCaps, t[1]);
        case 80: return scalarOf(n.hybridDeviceCaps, t[1]);
        default: ADD_FAILURE() << "no record under " << path; return -1;
    }
}

// Copies any container into a sorted vector of 64-bit items, so set contents compare without
// regard to their stored order.
template <class C>
Items sorted(const C& c) {
    Items items(c.begin(), c.end());
    std::sort(items.begin(), items.end());
    return items;
}
// Copies a container keeping its order and any repeats, for collections whose order is part of the
// expected value.
template <class C>
Items inOrder(const C& c) {
    return Items(c.begin(), c.end());
}

// A collection of a network recorder: sets sorted, lists in their order.
Items items(const NVR& n, std::string_view path) {
    // Paths are matched as whole strings, so every collection a test names must appear in this
    // chain. An unknown path fails and yields an empty vector.
    if (path == "40.19") return sorted(n.remoteAccessableCaps.list19);
    if (path == "40.24") return sorted(n.remoteAccessableCaps.list24);
    if (path == "43.2") return sorted(n.snmpSupportCaps.list2);
    if (path == "62.9") return sorted(n.remoteAccessCaps.list9);
    if (path == "62.10") return sorted(n.remoteAccessCaps.maskValues);
    if (path == "65.14") return sorted(n.remoteWatchCaps.list14);
    if (path == "66.6") return sorted(n.remoteRecordCaps.list6);
    if (path == "67.7") return sorted(n.remoteSearchCaps.list7);
    if (path == "70.1") return sorted(n.eventCaps.list1);
    if (path == "70.3") return sorted(n.eventCaps.list3);
    if (path == "70.4") return sorted(n.eventCaps.list4);
    if (path == "73.16") return sorted(n.remoteAdminCaps.list16);
    if (path == "73.23") return sorted(n.remoteAdminCaps.list23);
    if (path == "73.28") return sorted(n.remoteAdminCaps.list28);
    // Backup, cloud and relay lists keep their stored order, so an exactly check on 76.1, 77.1 or
    // 81.1 also tests order and repeats. The cloud list {0, 3, 0, 5} read back as {3, 5} relies on
    // this.
    if (path == "76.1") return inOrder(n.localBackupSupportCaps.list1);
    if (path == "77.1") return inOrder(n.cloudSupportCaps.list1);
    if (path == "81.1") return inOrder(n.hybridRelayCaps.list1);
    ADD_FAILURE() << "no collection " << path;
    return {};
}

// True when every wanted item occurs somewhere in have. An empty want always passes.
bool holdsAll(const Items& have, const Items& want) {
    return std::all_of(want.begin(), want.end(),
                       [&](std::int64_t v) { return std::find(have.begin(), have.end(), v) != have.end(); });
}
// True when no wanted item occurs in have. With an empty want both this and holdsAll pass, and
// that is the only case where both do.
bool holdsNone(const Items& have, const Items& want) {
    return std::none_of(want.begin(), want.end(),
                        [&](std::int64_t v) { return std::find(have.begin(), have.end(), v) != have.end(); });
}

// What an object must hold.
struct Expect {
    // Every member defaults to empty, so designated initializers name only the checks a case
    // needs. values pairs a scalar path with the exact number num must return.
    std::vector<std::pair<std::string_view, std::int64_t>> values = {};
    std::vector<std::pair<std::string_view, Items>> holds = {};    // each item present
    std::vector<std::pair<std::string_view, Items>> lacks = {};    // no item present
    std::vector<std::pair<std::string_view, Items>> exactly = {};  // the whole collection
};

// Runs the four kinds of check in member order and labels each failure with its path. A path
// listed twice, as 67.7 is under lacks in the 243000 test, is simply checked once per entry.
void check(const NVR& n, const Expect& e) {
    for (const auto& [path, v] : e.values) EXPECT_EQ(num(n, path), v) << path;
    for (const auto& [path, want] : e.holds) EXPECT_TRUE(holdsAll(items(n, path), want)) << path << " lacks some";
    for (const auto& [path, want] : e.lacks) EXPECT_TRUE(holdsNone(items(n, path), want)) << path << " holds some";
    for (const auto& [path, want] : e.exactly) EXPECT_EQ(items(n, path), want) << path;
}

// One build together with what the resulting recorder must hold.
struct Case {
    Build build;
    Expect expect;
};

// Builds and checks each case in turn under a trace that names all five inputs. ASSERT_NE returns
// from checkBuilt itself, so a case that fails to build skips every case after it.
void checkBuilt(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.build.designation) + " oem " + std::to_string(c.build.oem) + " variant " +
                     std::to_string(c.build.variant) + " flag " + std::to_string(c.build.flag) + " info " +
                     std::to_string(c.build.info));
        auto p = build(c.build);
        ASSERT_NE(p, nullptr);
        check(nvr(*p), c.expect);
    }
}

// A device's description (an object built as `source`, changed by `prepare`)
// read over an object built with the factory's arguments, in the keyed and
// the packed form.
struct ReadCase {
    // prepare edits the source after it is built and before it is written, setting the values the
    // read must either keep or change.
    Build source;
    std::function<void(NVR&)> prepare;
    Expect expect;
};

// The source is built and edited once and written twice. Each form is read into its own object
// built from the designation alone, that is OEM code 0, variant 0 and the factory's bytes, so
// every read target starts from the same build.
void checkRead(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        auto source = build(c.source);
        ASSERT_NE(source, nullptr);
        c.prepare(nvr(*source));
        for (bool packed : {false, true}) {
            SCOPED_TRACE(std::string(c.source.designation) + " oem " + std::to_string(c.source.oem) +
                         (packed ? " packed" : " keyed"));
            auto read = build({c.source.designation});
            ASSERT_NE(read, nullptr);
            // rawOf and readRaw carry the packed form, while archiveOf and readArchive carry the
            // keyed one. Each case must give the same result in both forms.
            if (packed) readRaw(rawOf(*source), *read);
            else readArchive(archiveOf(*source), *read);
            check(nvr(*read), c.expect);
        }
    }
}

// These event codes appear in 70.1 and 67.7 only when the flag byte is set and the series and OEM
// code allow it, as FlagAndVariantRulesOverEveryNamedOem spells out.
const Items kFlagEvents = {1000000, 1000001};

// ---- every series ------------------------------------------------------------------------------------

TEST(ProductNetworkRecorders, ModelCodeListsFollowTheSeriesChain) {
    // Each expected list starts with 1000, 2000 and 3000, then the series chain, then the model.
    // For the S designations the last entry follows modelCode: 243005 for S243000, while S241000
    // with 0 ends with its own series code a second time.
    struct ChainCase {
        std::string_view designation;
        std::uint32_t modelCode;
        Codes codes;
    };
    const ChainCase cases[] = {
        {"G2ProductInfo_M840003", 0, {1000, 2000, 3000, 840000, 840003}},
        {"G2ProductInfo_M530104", 0, {1000, 2000, 3000, 530000, 530104}},
        {"G2ProductInfo_M441002", 0, {1000, 2000, 3000, 441000, 441002}},
        {"G2ProductInfo_M380004", 0, {1000, 2000, 3000, 380000, 380004}},
        {"G2ProductInfo_M290002", 0, {1000, 2000, 3000, 290000, 290002}},
        {"G2ProductInfo_M270004", 0, {1000, 2000, 3000, 270000, 270004}},
        {"G2ProductInfo_M240102", 0, {1000, 2000, 3000, 240000, 240102}},
        {"G2ProductInfo_M241003", 0, {1000, 2000, 3000, 240000, 241000, 241003}},
        {"G2ProductInfo_M242201", 0, {1000, 2000, 3000, 240000, 241000, 242000, 242201}},
        {"G2ProductInfo_M243001", 0, {1000, 2000, 3000, 240000, 241000, 243000, 243001}},
        {"G2ProductInfo_S241000", 0, {1000, 2000, 3000, 240000, 241000, 241000}},
        {"G2ProductInfo_S243000", 243005, {1000, 2000, 3000, 240000, 241000, 243000, 243005}},
    };
    // These builds call buildModel directly, with no refusal list and with no OEM code or bytes
    // set, so only the name and modelCode reach the builder.
    for (const ChainCase& c : cases) {
        G2ModelArgs args;
        args.name = u"nvr";
        args.modelCode = c.modelCode;
        const auto p = buildModel(c.designation, args);
        ASSERT_NE(p, nullptr) << c.designation;
        EXPECT_EQ(p->modelCodes, c.codes) << c.designation;
    }
}

TEST(ProductNetworkRecorders, TheFactoryBuildsEveryModelOfTheSeries) {
    // Inclusive code ranges holding 60 models in all: 3+3+4+2+3+4+2+4+2+4+16+2+3+3+3+1+1. The
    // count at the end of the loop confirms this total.
    const std::pair<std::uint32_t, std::uint32_t> ranges[] = {
        {840001, 840003}, {530001, 530003}, {530101, 530104}, {530201, 530202}, {530301, 530303},
        {440001, 440004}, {441001, 441002}, {380001, 380004}, {290001, 290002}, {270001, 270004},
        {240001, 240016}, {240101, 240102}, {241001, 241003}, {242001, 242003}, {242101, 242103},
        {242201, 242201}, {243001, 243001},
    };
    std::size_t built = 0;
    for (const auto& [first, last] : ranges) {
        for (std::uint32_t code = first; code <= last; ++code) {
            // Each code built by the video server factory must come back with the matching M
            // designation, a model-code list ending in that code, and OEM variant 0.
            const auto p = createVideoServerModel(code, 1, 7, u"n");
            ASSERT_NE(p, nullptr) << code;
            EXPECT_EQ(narrow(modelDesignation(*p)), "G2ProductInfo_M" + std::to_string(code));
            EXPECT_EQ(p->modelCodes.back(), code);
            EXPECT_EQ(p->oemVariant, 0);
            ++built;
        }
    }
    EXPECT_EQ(built, 60u);
    // The factory's info byte 2 and flag 1.
    const auto p = createVideoServerModel(243001, 1, 410, u"n");
    ASSERT_NE(p, nullptr);
    // With 410 as the third factory argument, the model shows info byte 2 (60.3 is 2 and 40.15 is
    // 1) and flag byte 1 (61.7.1 is 16 and the flag event codes are present).
    check(nvr(*p), {.values = {{"60.3", 2}, {"40.15", 1}, {"61.7.1", 16}}, .holds = {{"70.1", kFlagEvents}}});
}

TEST(ProductNetworkRecorders, ClonesKeepTheModelAndItsValues) {
    for (std::string_view d : {"G2ProductInfo_M840002", "G2ProductInfo_M530303", "G2ProductInfo_M441001",
                               "G2ProductInfo_M243001", "G2ProductInfo_M242201"}) {
        // Built with OEM code 410 and variant 1, then one hybrid field is set after the build. The
        // clone must therefore carry edited state, not only what the designation and arguments
        // produce.
        auto p = build({d, 410, 1});
        ASSERT_NE(p, nullptr);
        nvr(*p).hybridDeviceCaps.value12 = 77;
        const std::unique_ptr<G2Object> copy = p->clone();
        auto* q = dynamic_cast<G2ProductInfo*>(copy.get());
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(narrow(modelDesignation(*q)), d);
        // Equal keyed archives require equal written fields. The direct check of value12 below
        // confirms that the edited field in particular survived.
        EXPECT_EQ(archiveOf(*q), archiveOf(*p)) << d;
        EXPECT_EQ(nvr(*q).hybridDeviceCaps.value12, 77);
    }
}

// Names each model of a series by adding every offset in each inclusive range to the series code.
// For example, 530000 with {101, 104} gives M530101 to M530104.
std::vector<std::string> modelsOf(std::uint32_t series, std::initializer_list<std::pair<int, int>> ranges) {
    std::vector<std::string> names;
    for (const auto& [first, last] : ranges) {
        for (int i = first; i <= last; ++i) names.push_back("G2ProductInfo_M" + std::to_string(series + i));
    }
    return names;
}

// Every model over the OEM codes its series names, OEM variant 0 and 1 and
// flag 0 and 1: where the flag's event codes and event values are, and what
// OEM code 410 takes from the variant.
TEST(ProductNetworkRecorders, FlagAndVariantRulesOverEveryNamedOem) {
    // kWith200Or410 gives the flag events only with a set flag and OEM code 200 or 410. kWithFlag
    // gives them with any set flag. kNever never gives them.
    enum class FlagRule { kWith200Or410, kWithFlag, kNever };
    struct Family {
        std::vector<std::string> models;
        std::vector<std::uint32_t> oems;
        FlagRule flag;
        bool variantDecides410;  // 73.24 and 0 in 73.23 for OEM code 410
    };
    // Each family lists the OEM codes its series names. The 530000, 440000 and 441000 families
    // share oems530, and the whole 240000 chain shares oems240.
    const std::vector<std::uint32_t> oems530 = {0, 2, 3, 4, 110, 160, 200, 300, 410, 480, 520, 560, 600};
    const std::vector<std::uint32_t> oems240 = {0, 2, 3, 4, 110, 140, 200, 300, 410, 440, 520};
    const Family families[] = {
        {modelsOf(840000, {{1, 3}}), {0, 2, 4, 110, 180, 200, 300, 410, 480, 520}, FlagRule::kWith200Or410, true},
        {modelsOf(530000, {{1, 3}, {101, 104}, {201, 202}, {301, 303}}), oems530, FlagRule::kWith200Or410, true},
        {modelsOf(440000, {{1, 4}}), oems530, FlagRule::kWith200Or410, true},
        {modelsOf(441000, {{1, 2}}), oems530, FlagRule::kWith200Or410, true},
        {modelsOf(380000, {{1, 4}}), {0, 520, 540}, FlagRule::kNever, false},
        {modelsOf(290000, {{1, 2}}), {0, 3, 200, 520}, FlagRule::kWithFlag, false},
        {modelsOf(270000, {{1, 4}}), {0, 3, 200, 520}, FlagRule::kNever, false},
        {modelsOf(240000, {{1, 16}, {101, 102}}), oems240, FlagRule::kWith200Or410, false},
        {modelsOf(241000, {{1, 3}}), oems240, FlagRule::kWith200Or410, false},
        {modelsOf(242000, {{1, 3}, {101, 103}, {201, 201}}), oems240, FlagRule::kWith200Or410, false},
        {modelsOf(243000, {{1, 1}}), oems240, FlagRule::kWith200Or410, false},
    };
    // built ends at 2476: there are 619 model-and-OEM pairs over the eleven families, each tried
    // with two variants and two flag values.
    std::size_t built = 0;
    for (const Family& f : families) {
        for (const std::string& model : f.models) {
            for (std::uint32_t oem : f.oems) {
                for (std::uint16_t variant : {0, 1}) {
                    for (std::uint8_t flag : {0, 1}) {
                        SCOPED_TRACE(model + " oem " + std::to_string(oem) + " variant " + std::to_string(variant) +
                                     " flag " + std::to_string(flag));
                        auto p = build({model, oem, variant, flag});
                        ASSERT_NE(p, nullptr);
                        const NVR& n = nvr(*p);
                        // The expected presence of the flag events. For example, 240001 has them
                        // with OEM 200 and flag 1 but not with OEM 110 and flag 1, while 290001
                        // under kWithFlag has them with any of its OEM codes once the flag is 1.
                        const bool with = (f.flag == FlagRule::kWithFlag && flag != 0) ||
                                          (f.flag == FlagRule::kWith200Or410 && flag != 0 && (oem == 200 || oem == 410));
                        EXPECT_EQ(holdsAll(items(n, "70.1"), kFlagEvents), with);
                        EXPECT_EQ(holdsAll(items(n, "67.7"), kFlagEvents), with);
                        EXPECT_EQ(holdsNone(items(n, "70.1"), kFlagEvents), !with);
                        // 70.3 is exactly {3} when the flag events are present and empty
                        // otherwise, so the same rule also decides this collection.
                        EXPECT_EQ(items(n, "70.3"), with ? Items{3} : Items{});
                        // Only variants 0 and 1 are tried here. The series tests show other
                        // variants too, such as variant 7 on OEM 410 giving 73.24 of 2 for 530001.
                        if (f.variantDecides410 && oem == 410) {
                            EXPECT_EQ(num(n, "73.24"), variant == 1 ? 2 : 0);
                            EXPECT_EQ(holdsAll(items(n, "73.23"), {0}), variant == 1);
                        }
                        ++built;
                    }
                }
            }
        }
    }
    EXPECT_EQ(built, 2476u);
}

// The series whose readers only forward keep what the device sent.
TEST(ProductNetworkRecorders, SeriesWithoutFixupsKeepTheReceivedValues) {
    std::vector<ReadCase> cases;
    for (std::string_view d : {"G2ProductInfo_M840001", "G2ProductInfo_M530001", "G2ProductInfo_M440001",
                               "G2ProductInfo_M441001"}) {
        // Every source uses OEM code 520 and sends values that correcting readers of other series
        // change, such as an empty 73.28 or a zero 80.12. Here they must come back exactly as
        // sent.
        cases.push_back({{d, 520},
                         [](NVR& n) {
                             n.remoteAccessCaps.mask = 5;
                             n.remoteAdminCaps.list28.clear();
                             n.hybridDeviceCaps.value12 = 0;
                             n.remoteSearchCaps.list7 = {9};
                         },
                         {.values = {{"62.7", 5}, {"80.12", 0}}, .exactly = {{"73.28", {}}, {"67.7", {9}}}}});
    }
    checkRead(cases);
}

// ---- 840000 -----------------------------------------------------------------------------------------

TEST(ProductNetworkRecorders, Series840000ByOemVariantAndFlag) {
    const std::string_view m = "G2ProductInfo_M840001";
    // Under OEM 520 the 400004/400005 and 700000/700001 events give way to 810001/810002. Under
    // 410 the variant decides 73.24 and the 0 in 73.23. Under 200 the default flag brings the flag
    // events, 70.3 {3} and 70.4 {1}, and flag 0 removes all of them.
    checkBuilt({
        {{m, 520},
         {.values = {{"73.24", 2}, {"73.31", 1}, {"65.13", 0}, {"44.1", 1}, {"44.2", 4}, {"68.10", 5}},
          .holds = {{"67.7", {810001, 810002}}, {"70.1", {810001, 810002}}},
          .lacks = {{"67.7", {400004, 400005, 700000, 700001}}, {"70.1", {400004, 400005, 700000, 700001}}},
          .exactly = {{"65.14", {}}}}},
        {{m, 410, 1},
         {.values = {{"73.24", 2}, {"73.21", 2}, {"73.19", 1}, {"73.25", 2}, {"62.8", 1}, {"61.8", 0}},
          .holds = {{"73.23", {0}}, {"67.7", {400002, 400003}}},
          .exactly = {{"62.9", {1, 2, 3}}, {"73.16", {5, 6}}}}},
        {{m, 410, 0}, {.values = {{"73.24", 0}}, .lacks = {{"73.23", {0}}}}},
        {{m, 200},
         {.values = {{"61.7.1", 16}, {"62.7", 151519231}, {"73.24", 0}, {"73.18", 1}, {"73.31", 1}},
          .holds = {{"62.10", {33}}, {"67.7", kFlagEvents}, {"70.1", kFlagEvents}},
          .lacks = {{"62.10", {35}}},
          .exactly = {{"73.23", {0, 1, 98, 99}}, {"70.3", {3}}, {"70.4", {1}}}}},
        {{m, 200, 0, 0},
         {.values = {{"61.7.1", 0}},
          .lacks = {{"67.7", kFlagEvents}, {"70.1", kFlagEvents}},
          .exactly = {{"70.3", {}}, {"70.4", {}}}}},
        {{m, 480},
         {.values = {{"62.7", 137887743}, {"62.8", 0}, {"73.24", 1}},
          .holds = {{"62.10", {33, 35}}},
          .exactly = {{"62.9", {}}}}},
        {{m, 2}, {.values = {{"73.14", 2}, {"62.7", 134742015}}, .exactly = {{"73.16", {5, 6}}}}},
        {{m, 4}, {.values = {{"73.14", 2}}, .exactly = {{"73.16", {5, 6}}}}},
        {{m, 110},
         {.values = {{"73.19", 1}, {"73.24", 0}, {"62.7", 151519231}},
          .holds = {{"66.6", {11}}, {"67.7", {400, 401, 810001}}},
          .lacks = {{"67.7", kFlagEvents}}}},
        {{m, 7},
         {.values = {{"73.14", 0}, {"73.24", 1}, {"68.10", 1}, {"44.1", 0}, {"65.13", 1}},
          .lacks = {{"67.7", {400, 401, 810001}}},
          .exactly = {{"73.23", {1, 98}}, {"73.16", {}}, {"81.1", {0, 1, 2, 4, 5}}, {"76.1", {}}}}},
        {{"G2ProductInfo_M840003", 110}, {.values = {{"61.1", 8}, {"80.12", 8}, {"80.2", 0}, {"44.2", 8}}}},
    });
}

// ---- 530000 -----------------------------------------------------------------------------------------

TEST(ProductNetworkRecorders, Series530000ByOemVariantAndFlag) {
    const std::string_view m = "G2ProductInfo_M530001";
    // Variant 4 on OEM 200 adds 33 and 35 to 62.10. On OEM 410, variant 7 gives 73.18 and 73.24 of
    // 1 and 2 while variant 2 gives 0 for both. Models 530201, 530101 and 530104 show that the
    // model number also moves 61.7.1 and the 100004 to 100007 events.
    checkBuilt({
        {{m, 480}, {.values = {{"62.7", 137887743}, {"62.8", 0}}, .lacks = {{"62.10", {34}}}, .exactly = {{"62.9", {}}}}},
        {{m, 410},
         {.values = {{"62.7", 185597951}, {"62.8", 1}, {"61.8", 16}, {"44.2", 16}, {"61.7.1", 32}},
          .holds = {{"62.10", {34}}},
          .exactly = {{"62.9", {1, 2, 3}}}}},
        {{m, 200}, {.values = {{"62.7", 152043519}, {"65.13", 0}}, .lacks = {{"62.10", {35}}}, .exactly = {{"65.14", {}}}}},
        {{m, 200, 4}, {.holds = {{"62.10", {33, 35}}}}},
        {{m, 2}, {.values = {{"62.7", 168296447}, {"73.14", 2}}, .exactly = {{"73.16", {5, 6}}}}},
        {{m, 7}, {.values = {{"62.7", 134742015}, {"73.24", 1}}, .holds = {{"62.10", {33, 35}}}}},
        {{m, 410, 7}, {.values = {{"73.18", 1}, {"73.24", 2}}, .holds = {{"73.23", {0}}}}},
        {{m, 410, 2}, {.values = {{"73.18", 0}, {"73.24", 0}}, .lacks = {{"73.23", {0}}}}},
        {{m, 200, 0, 1},
         {.values = {{"61.7.1", 32}},
          .holds = {{"67.7", kFlagEvents}, {"70.1", kFlagEvents}},
          .exactly = {{"70.3", {3}}, {"70.4", {1}}}}},
        {{m, 110, 0, 1},
         {.values = {{"61.7.1", 0}},
          .lacks = {{"67.7", kFlagEvents}, {"70.1", kFlagEvents}},
          .exactly = {{"70.3", {}}, {"70.4", {}}}}},
        {{m, 520},
         {.values = {{"73.24", 2}, {"73.31", 1}, {"68.10", 5}, {"44.1", 1}},
          .holds = {{"67.7", {810001, 810002}}},
          .lacks = {{"67.7", {400004, 400005, 400, 401, 700000, 700001}}, {"70.1", {400004, 700001}}}}},
        {{"G2ProductInfo_M530201", 200}, {.values = {{"61.7.1", 0}}}},
        {{"G2ProductInfo_M530201", 410}, {.values = {{"61.7.1", 16}}}},
        {{"G2ProductInfo_M530104", 410},
         {.holds = {{"67.7", {200009, 200012}}},
          .lacks = {{"70.1", {100004, 100005, 100006, 100007}}, {"67.7", {100006}}},
          .exactly = {{"76.1", {}}}}},
        {{"G2ProductInfo_M530101", 410},
         {.holds = {{"70.1", {100004, 100005, 100006, 100007}}, {"67.7", {100006}}}, .exactly = {{"76.1", {}}}}},
        {{"G2ProductInfo_M530303", 300},
         {.values = {{"61.4", 48}, {"80.5", 4}, {"80.12", 5}, {"44.2", 16}},
          .holds = {{"67.7", {300019, 300020, 200009}}},
          .exactly = {{"76.1", {1}}, {"81.1", {0, 1, 2, 4, 5}}}}},
    });
}

// ---- 440000 and 441000 ------------------------------------------------------------------------------

Items maskItems(std::uint32_t mask, Items extra) {
    // Adds one item 1 << b for each set bit b of mask to the extra items, then sorts the result.
    // For example, maskItems(5, {33}) gives {1, 4, 33}.
    for (int b = 0; b < 32; ++b) {
        if ((mask >> b) & 1u) extra.push_back(std::int64_t{1} << b);
    }
    std::sort(extra.begin(), extra.end());
    return extra;
}

TEST(ProductNetworkRecorders, Series440000And441000ByOemVariantAndFlag) {
    const std::string_view m = "G2ProductInfo_M440001";
    // The codes OEM 520 removes from both 67.7 and 70.1 for the 440000 series.
    const Items dropped520 = {400004, 400005, 400, 401, 700000, 700001};
    // For OEM 480, 62.10 must be exactly the bits of that case's 62.7 plus 33 and 35, as built by
    // maskItems. On OEM 410, variant 8 sets 73.18 where variants 0 and 1 leave it 0.
    checkBuilt({
        {{m, 520},
         {.values = {{"73.24", 2}, {"73.31", 1}, {"65.13", 0}},
          .lacks = {{"67.7", dropped520}, {"70.1", dropped520}},
          .exactly = {{"65.14", {}}}}},
        {{m, 480},
         {.values = {{"62.7", 137887743}, {"62.8", 0}, {"61.8", 0}},
          .exactly = {{"62.9", {}}, {"62.10", maskItems(137887743, {33, 35})}}}},
        {{m, 410, 0}, {.values = {{"73.24", 0}, {"73.18", 0}, {"61.8", 32}}, .lacks = {{"73.23", {0}}}}},
        {{m, 410, 1}, {.values = {{"73.24", 2}, {"73.18", 0}}, .holds = {{"73.23", {0}}}}},
        {{m, 410, 8}, {.values = {{"73.24", 2}, {"73.18", 1}}}},
        {{m, 200}, {.lacks = {{"62.10", {35}}}}},
        {{"G2ProductInfo_M441001", 200, 0}, {.lacks = {{"62.10", {35}}}}},
        {{"G2ProductInfo_M441001", 200, 4}, {.holds = {{"62.10", {33, 35}}}}},
        {{"G2ProductInfo_M441001", 110}, {.holds = {{"62.10", {33, 34, 35}}}}},
        {{m, 410, 0, 1},
         {.values = {{"61.7.1", 64}},
          .holds = {{"67.7", kFlagEvents}, {"70.1", kFlagEvents}},
          .exactly = {{"70.3", {3}}, {"70.4", {1}}}}},
        {{"G2ProductInfo_M440002", 410}, {.values = {{"61.7.1", 128}, {"61.1", 64}, {"61.4", 68}, {"61.6", 16}}}},
        {{m, 200, 0, 1}, {.values = {{"61.7.1", 0}}, .holds = {{"70.1", kFlagEvents}}}},
        {{m, 410, 0, 0},
         {.values = {{"61.7.1", 0}}, .lacks = {{"67.7", kFlagEvents}}, .exactly = {{"70.3", {}}, {"70.4", {}}}}},
        {{m, 110}, {.lacks = {{"67.7", kFlagEvents}}, .exactly = {{"70.3", {}}}}},
        {{m, 7},
         {.values = {{"62.7", 134742015}, {"73.24", 1}, {"44.1", 0}, {"44.2", 0}},
          .exactly = {{"81.1", {0, 1, 2, 4, 5}}, {"76.1", {1}}}}},
        {{"G2ProductInfo_M441002", 7},
         {.values = {{"61.10", 10}, {"80.3", 64}, {"80.12", 5}},
          .holds = {{"67.7", {300019, 1001005}}, {"70.1", {300020, 1001000}}}}},
    });
}

// ---- 380000 -----------------------------------------------------------------------------------------

TEST(ProductNetworkRecorders, Series380000ByOem) {
    // The 540 case built with variant 5 expects the "6" path to read 0. The model ends with OEM
    // variant 0 whatever variant it was given.
    checkBuilt({
        {{"G2ProductInfo_M380001", 520}, {.lacks = {{"67.7", {400004, 400005}}, {"70.1", {400004, 400005}}}}},
        {{"G2ProductInfo_M380001", 7}, {.holds = {{"67.7", {400004, 400005}}, {"70.1", {400004, 400005}}}}},
        {{"G2ProductInfo_M380002", 540, 5}, {.values = {{"67.16", 1}, {"6", 0}, {"61.1", 8}}}},
        {{"G2ProductInfo_M380004", 7}, {.values = {{"61.1", 32}, {"61.5", 32}, {"61.6", 16}, {"80.3", 32}}}},
    });
}

TEST(ProductNetworkRecorders, Series380000ReadFixups) {
    // Read from an OEM 540 source, a zero 67.16 comes back as 1 and an empty 73.28 as {0, 1}. From
    // an OEM 541 source the same zero stays 0, and a non-empty 73.28 is kept as sent.
    checkRead({
        {{"G2ProductInfo_M380001", 540},
         [](NVR& n) {
             n.remoteSearchCaps.value16 = 0;
             n.remoteAdminCaps.list28.clear();
         },
         {.values = {{"67.16", 1}}, .exactly = {{"73.28", {0, 1}}}}},
        {{"G2ProductInfo_M380001", 541},
         [](NVR& n) {
             n.remoteSearchCaps.value16 = 0;
             n.remoteAdminCaps.list28 = {2};
         },
         {.values = {{"67.16", 0}}, .exactly = {{"73.28", {2}}}}},
    });
}

// ---- 290000 and 270000 ------------------------------------------------------------------------------

TEST(ProductNetworkRecorders, Series290000And270000ByOemAndFlag) {
    checkBuilt({
        {{"G2ProductInfo_M290001", 7, 0, 0},
         {.values = {{"61.7.1", 0}, {"80.12", 10}},
          .lacks = {{"67.7", kFlagEvents}, {"70.1", kFlagEvents}},
          .exactly = {{"70.3", {}}, {"70.4", {}}, {"76.1", {}}}}},
        {{"G2ProductInfo_M290002", 7, 0, 1},
         {.values = {{"61.7.1", 32}, {"80.12", 18}, {"61.2", 18}},
          .holds = {{"67.7", kFlagEvents}, {"70.1", kFlagEvents}},
          .exactly = {{"70.3", {3}}, {"70.4", {1}}, {"73.16", {3}}}}},
        {{"G2ProductInfo_M270001", 200},
         {.values = {{"40.4", 0}, {"40.10", 0}, {"40.15", 1}, {"40.16", 1}},
          .holds = {{"67.7", {300011}}, {"70.1", {300011}}}}},
        {{"G2ProductInfo_M270002", 3},
         {.values = {{"40.4", 0}, {"40.10", 1}, {"40.15", 1}, {"40.16", 1}, {"80.12", 1}},
          .lacks = {{"67.7", {300011}}, {"70.1", {300011}}}}},
        {{"G2ProductInfo_M270003", 520},
         {.values = {{"40.4", 0}, {"40.10", 1}, {"40.15", 1}}, .holds = {{"70.1", {200008}}}, .lacks = {{"67.7", {300011}}}}},
        {{"G2ProductInfo_M270004", 7},
         {.values = {{"40.4", 1}, {"40.15", 0}, {"40.16", 0}, {"80.12", 8}, {"62.2", 10}},
          .lacks = {{"70.1", {200008}}},
          .exactly = {{"81.1", {0, 1, 2}}}}},
    });
}

TEST(ProductNetworkRecorders, Series290000And270000ReadFixups) {
    // Zeroes 80.12 so each read shows what the model puts there: 8 for 290001, 16 for 290002, and
    // 4, 1 and 0 for 270001 to 270003.
    const auto hybridZero = [](NVR& n) { n.hybridDeviceCaps.value12 = 0; };
    checkRead({
        {{"G2ProductInfo_M290001"}, hybridZero, {.values = {{"80.12", 8}}}},
        {{"G2ProductInfo_M290002"}, hybridZero, {.values = {{"80.12", 16}}}},
        {{"G2ProductInfo_M290001"}, [](NVR& n) { n.remoteAdminCaps.list28.clear(); }, {.exactly = {{"73.28", {0, 1}}}}},
        {{"G2ProductInfo_M290001"}, [](NVR& n) { n.remoteAdminCaps.list28 = {3}; }, {.exactly = {{"73.28", {3}}}}},
        {{"G2ProductInfo_M270001"}, hybridZero, {.values = {{"80.12", 4}}}},
        {{"G2ProductInfo_M270002"}, hybridZero, {.values = {{"80.12", 1}}}},
        {{"G2ProductInfo_M270003"}, hybridZero, {.values = {{"80.12", 0}}}},
        {{"G2ProductInfo_M270002", 3},
         [](NVR& n) { n.remoteAccessableCaps.flag4 = true; },
         {.values = {{"40.4", 0}}}},
        {{"G2ProductInfo_M270003", 3},
         [](NVR& n) { n.remoteAccessableCaps.flag4 = true; },
         {.values = {{"40.4", 1}}}},
    });
    // Each version string is its own read case on 270001. 1.2.0 and 1.1.0 give 67.10 of 1, while
    // 1.2.1, the two-part 1.1 and the last entry give 2.
    for (const auto& [version, value] : std::vector<std::pair<const char16_t*, int>>{
             {u"1.2.0", 1}, {u"1.1.0", 1}, {u"1.2.1", 2}, {u"1.1", 2}, {u"", 2}}) {
        checkRead({{{"G2ProductInfo_M270001"},
                    [version](NVR& n) { n.softwareVersion = version; },
                    {.values = {{"67.10", value}}}}});
    }
}

// ---- 240000 -----------------------------------------------------------------------------------------

TEST(ProductNetworkRecorders, Series240000ByOemAndFlag) {
    const std::string_view m = "G2ProductInfo_M240001";
    // Events 600, 601, 700 and 701. OEM 520 drops them from both collections, OEM 140 keeps them
    // in 67.7, and OEM 200 lacks them in 70.1.
    const Items codes600 = {600, 601, 700, 701};
    // Within the series the model number also shifts values: 240002 and 240004 differ in 61.6,
    // 240016 adds 1 to 76.1, and 240102 under OEM 200 differs from 240001 in 73.25, 73.23 and
    // 76.1.
    checkBuilt({
        {{m, 520},
         {.values = {{"43.1", 3}, {"61.9", 0}},
          .lacks = {{"67.7", {400004, 400005, 600, 601, 700, 701}}, {"70.1", {400004, 400005, 600, 601, 700, 701}}},
          .exactly = {{"43.2", {20}}}}},
        {{m, 140},
         {.values = {{"40.11", 0}, {"40.12", 1}, {"40.14", 0}, {"61.9", 16}},
          .holds = {{"67.7", codes600}},
          .exactly = {{"40.19", {}}}}},
        {{m, 200},
         {.values = {{"40.3", 0}, {"40.4", 0}, {"73.18", 1}, {"73.25", 1}, {"62.7", 17825791}, {"73.14", 2}},
          .holds = {{"67.7", {300011, 1210000003}}, {"70.1", kFlagEvents}},
          .lacks = {{"70.1", codes600}},
          .exactly = {{"73.23", {0, 1}}, {"40.19", {0}}, {"73.16", {2}}}}},
        {{m, 410},
         {.values = {{"62.7", 50855935 | (1 << 19)}, {"61.7.1", 32}, {"73.21", 2}},
          .holds = {{"67.7", {400002, 400003, 600}}, {"70.1", {400002, 400003, 600}}},
          .exactly = {{"70.3", {3}}, {"70.4", {1}}, {"66.6", {11}}, {"62.9", {1, 2, 3}}}}},
        {{m, 200, 0, 0},
         {.values = {{"61.7.1", 0}}, .lacks = {{"67.7", kFlagEvents}}, .exactly = {{"70.3", {}}, {"70.4", {}}}}},
        {{m, 410, 0, 0}, {.values = {{"61.7.1", 0}}, .lacks = {{"70.1", kFlagEvents}}}},
        {{m, 7},
         {.values = {{"62.7", 524287}, {"40.14", 0}, {"73.14", 0}},
          .holds = {{"67.7", {600, 400004}}},
          .lacks = {{"67.7", {300011, 400002}}},
          .exactly = {{"73.16", {}}, {"76.1", {}}}}},
        {{"G2ProductInfo_M240002", 7}, {.values = {{"61.1", 32}, {"61.2", 33}, {"61.4", 36}, {"61.6", 16}, {"80.12", 8}}}},
        {{"G2ProductInfo_M240004", 7}, {.values = {{"61.6", 32}}}},
        {{"G2ProductInfo_M240016", 7}, {.exactly = {{"76.1", {1}}}}},
        {{"G2ProductInfo_M240102", 200},
         {.values = {{"61.6", 16}, {"80.12", 16}, {"73.25", 0}, {"61.9", 0}},
          .exactly = {{"73.23", {}}, {"76.1", {1}}}}},
    });
}

TEST(ProductNetworkRecorders, Series240000ReadFixups) {
    // With OEM 520 the reader drops zeros from the cloud list but keeps the order, turning {0, 3,
    // 0, 5} into {3, 5}. With 410 the list {0, 3} is kept whole and the 400002/400003 events
    // appear, unless the sent 73.21 is 1.
    checkRead({
        {{"G2ProductInfo_M240001", 520},
         [](NVR& n) { n.cloudSupportCaps.list1 = {0, 3, 0, 5}; },
         {.exactly = {{"77.1", {3, 5}}}}},
        {{"G2ProductInfo_M240001", 410},
         [](NVR& n) { n.cloudSupportCaps.list1 = {0, 3}; },
         {.values = {{"73.21", 2}},
          .holds = {{"67.7", {400002, 400003}}, {"70.1", {400002, 400003}}},
          .exactly = {{"77.1", {0, 3}}}}},
        {{"G2ProductInfo_M240001", 410},
         [](NVR& n) { n.remoteAdminCaps.value21 = 1; },
         {.lacks = {{"67.7", {400002, 400003}}, {"70.1", {400002, 400003}}}}},
        {{"G2ProductInfo_M240001", 110},
         [](NVR& n) {
             // Software 3.2.0 with an empty 66.6 reads back as {11} under OEM 110, while the same
             // edit under OEM 200 leaves 66.6 empty.
             n.softwareVersion = u"3.2.0";
             n.remoteRecordCaps.list6.clear();
         },
         {.exactly = {{"66.6", {11}}}}},
        {{"G2ProductInfo_M240001", 200},
         [](NVR& n) {
             n.softwareVersion = u"3.2.0";
             n.remoteRecordCaps.list6.clear();
         },
         {.exactly = {{"66.6", {}}}}},
        {{"G2ProductInfo_M240001", 7},
         [](NVR& n) {
             // For 240001, a zero 40.23 comes back as 1, empty 40.24 and 40.19 as {0}, and a zero
             // 80.12 as 8. Model 240011 below keeps its empty 40.24 and zero 80.12.
             n.remoteAccessableCaps.value23 = 0;
             n.remoteAccessableCaps.list24.clear();
             n.remoteAccessableCaps.flag14 = true;
             n.remoteAccessableCaps.list19.clear();
             n.hybridDeviceCaps.value12 = 0;
         },
         {.values = {{"40.23", 1}, {"80.12", 8}}, .exactly = {{"40.24", {0}}, {"40.19", {0}}}}},
        {{"G2ProductInfo_M240011", 7},
         [](NVR& n) {
             n.remoteAccessableCaps.value23 = 1;
             n.remoteAccessableCaps.list24.clear();
             n.hybridDeviceCaps.value12 = 0;
         },
         {.values = {{"40.23", 1}, {"80.12", 0}}, .exactly = {{"40.24", {}}}}},
    });
}

// ---- 241000 and 242000 ------------------------------------------------------------------------------

TEST(ProductNetworkRecorders, Series241000And242000CorrectTheBaseProfile) {
    // The 241000 and 242000 levels override parts of their 240000 base. Under OEM 300, 241001
    // clears 73.19 and 242001 sets it with a different 62.7. The info byte decides 40.15 and 60.3
    // for 242101, as it does for 243001.
    const Items dropped520 = {400, 401, 700000, 700001};
    checkBuilt({
        {{"G2ProductInfo_M241001", 300}, {.values = {{"62.7", 1048575}, {"73.19", 0}, {"62.8", 0}}}},
        {{"G2ProductInfo_M242001", 300}, {.values = {{"62.7", 17825791}, {"73.19", 1}, {"40.14", 1}}}},
        {{"G2ProductInfo_M241001", 410},
         {.values = {{"61.7.1", 16}, {"73.21", 2}},
          .lacks = {{"67.7", {400002, 400003, 700000, 400}}, {"70.1", {400002, 700001, 401}}},
          .exactly = {{"62.9", {}}, {"66.6", {}}}}},
        {{"G2ProductInfo_M241001", 200},
         {.values = {{"73.14", 2}, {"61.7.1", 16}}, .holds = {{"67.7", {400, 401}}}, .exactly = {{"73.16", {2}}}}},
        {{"G2ProductInfo_M241003", 200}, {.values = {{"73.14", 0}, {"80.12", 8}}, .exactly = {{"73.16", {}}}}},
        {{"G2ProductInfo_M241002", 440}, {.lacks = {{"67.7", {700000, 700001, 400, 401}}}}},
        {{"G2ProductInfo_M242001", 2}, {.values = {{"40.14", 0}, {"62.7", 524287}}, .exactly = {{"40.19", {}}}}},
        {{"G2ProductInfo_M242001", 3}, {.values = {{"40.14", 0}, {"62.7", 524287}}, .exactly = {{"40.19", {}}}}},
        {{"G2ProductInfo_M242002", 200},
         {.values = {{"40.14", 0}, {"62.7", 17301503}, {"61.9", 0}, {"61.7.1", 16}},
          .exactly = {{"40.19", {}}, {"73.23", {}}}}},
        {{"G2ProductInfo_M242003", 520},
         {.values = {{"43.1", 3}},
          .holds = {{"43.2", {20}}},
          .lacks = {{"67.7", dropped520}, {"70.1", dropped520}}}},
        {{"G2ProductInfo_M242101", 7, 0, 1, 1}, {.values = {{"40.15", 0}, {"60.3", 1}}}},
        {{"G2ProductInfo_M242101", 7, 0, 1, 2},
         {.values = {{"40.15", 1}, {"60.3", 2}, {"61.2", 4}, {"61.9", 4}, {"80.6", 0}},
          .holds = {{"70.1", {600, 601}}, {"67.7", {600, 700}}}}},
        {{"G2ProductInfo_M242001", 7}, {.lacks = {{"67.7", {400, 401}}, {"70.1", {400, 401}}}}},
        {{"G2ProductInfo_M242001", 0, 0, 0},
         {.values = {{"61.7.1", 0}}, .lacks = {{"67.7", kFlagEvents}, {"70.1", kFlagEvents}}}},
        {{"G2ProductInfo_M242201", 410, 0, 0},
         {.values = {{"61.7.1", 0}}, .lacks = {{"67.7", {200007}}, {"70.1", {200007}}}, .exactly = {{"70.4", {}}}}},
        {{"G2ProductInfo_M242201", 410, 0, 1},
         {.values = {{"61.7.1", 16}, {"65.4", 3}, {"65.6", 1}}, .exactly = {{"70.3", {3}}, {"70.4", {}}, {"65.14", {}}}}},
    });
}

TEST(ProductNetworkRecorders, Series241000And242000ReadFixups) {
    const auto hybridZero = [](NVR& n) { n.hybridDeviceCaps.value12 = 0; };
    // With software 2.2.0 and an empty 66.6, 242001 fills {11} under OEM 110 but not under 520,
    // and 241001 leaves it empty even under 110.
    const auto version220 = [](NVR& n) {
        n.softwareVersion = u"2.2.0";
        n.remoteRecordCaps.list6.clear();
    };
    // Zeroed 80.12 reads back as 8 and 4 for 242003 and 242001, 4 and 8 for 241001 and 241003, and
    // 0 for 242101 and 242201.
    checkRead({
        {{"G2ProductInfo_M242003"}, hybridZero, {.values = {{"80.12", 8}}}},
        {{"G2ProductInfo_M242001"}, hybridZero, {.values = {{"80.12", 4}}}},
        {{"G2ProductInfo_M241001"}, hybridZero, {.values = {{"80.12", 4}}}},
        {{"G2ProductInfo_M241003"}, hybridZero, {.values = {{"80.12", 8}}}},
        {{"G2ProductInfo_M242101"}, hybridZero, {.values = {{"80.12", 0}}}},
        {{"G2ProductInfo_M242201"}, hybridZero, {.values = {{"80.12", 0}}}},
        {{"G2ProductInfo_M242001", 110}, version220, {.exactly = {{"66.6", {11}}}}},
        {{"G2ProductInfo_M242001", 520}, version220, {.exactly = {{"66.6", {}}}}},
        {{"G2ProductInfo_M241001", 110}, version220, {.exactly = {{"66.6", {}}}}},
        // The 240000 level still runs first.
        {{"G2ProductInfo_M241001", 520},
         [](NVR& n) { n.cloudSupportCaps.list1 = {0, 1}; },
         {.exactly = {{"77.1", {1}}}}},
    });
}

// ---- 243000 -----------------------------------------------------------------------------------------

TEST(ProductNetworkRecorders, Series243000CorrectsThe241000Profile) {
    // Under OEM 300, 243001 takes the 241001 values of 73.19 and 62.7. Under 110 it takes the pair
    // 242001 shows under 300, with 62.9 of {1, 2, 3}.
    const std::string_view m = "G2ProductInfo_M243001";
    const Items codes600 = {600, 601, 700, 701};
    const Items dropped520 = {400004, 400005, 400, 401, 700000, 700001};
    // With flag 0 under OEM 410, 65.13 is 1 and 65.14 is {1, 2, 3}. Under OEM 7 with the default
    // bytes, 65.14 is empty and the 600 to 701 events return, which OEM 520 and 200 remove.
    checkBuilt({
        {{m, 300},
         {.values = {{"73.19", 0}, {"62.7", 1048575}, {"40.14", 1}},
          .exactly = {{"40.19", {0}}, {"66.6", {11}}}}},
        {{m, 110}, {.values = {{"73.19", 1}, {"62.7", 17825791}, {"62.8", 1}}, .exactly = {{"62.9", {1, 2, 3}}}}},
        {{m, 520},
         {.values = {{"43.1", 3}, {"61.9", 0}, {"73.19", 0}},
          .holds = {{"43.2", {20}}},
          .lacks = {{"67.7", dropped520}, {"70.1", dropped520}, {"67.7", codes600}, {"70.1", codes600}}}},
        {{m, 200},
         {.values = {{"40.14", 0}, {"61.9", 0}, {"61.7.1", 16}},
          .lacks = {{"67.7", codes600}, {"70.1", codes600}},
          .exactly = {{"40.19", {}}}}},
        {{m, 410, 0, 0},
         {.values = {{"61.7.1", 0}, {"65.13", 1}},
          .lacks = {{"67.7", kFlagEvents}, {"70.1", kFlagEvents}},
          .exactly = {{"65.14", {1, 2, 3}}}}},
        {{m, 7, 0, 1, 1}, {.values = {{"40.15", 0}, {"60.3", 1}, {"61.7.1", 0}}}},
        {{m, 7},
         {.values = {{"40.15", 1}, {"60.3", 2}, {"61.9", 4}, {"73.11", 0}, {"73.29", 1}, {"67.13", 1}, {"80.12", 4}},
          .holds = {{"67.7", codes600}, {"70.1", codes600}},
          .lacks = {{"67.7", {200007, 400002}}, {"70.1", {200007}}},
          .exactly = {{"70.4", {}}, {"73.23", {}}, {"65.14", {}}}}},
    });
}

TEST(ProductNetworkRecorders, Series243000ReadsAs242000) {
    // Zeroes 80.12 and empties 66.6 under software 2.2.0, the same edit used for 241001 and
    // 242001.
    const auto version220 = [](NVR& n) {
        n.softwareVersion = u"2.2.0";
        n.remoteRecordCaps.list6.clear();
        n.hybridDeviceCaps.value12 = 0;
    };
    // 243001 fills 66.6 with {11} under OEM 110 as 242001 does, where 241001 leaves it empty. It
    // keeps the zero 80.12 as 0 and leaves 66.6 empty under OEM 200.
    checkRead({
        {{"G2ProductInfo_M243001", 110}, version220, {.values = {{"80.12", 0}}, .exactly = {{"66.6", {11}}}}},
        {{"G2ProductInfo_M243001", 200}, version220, {.exactly = {{"66.6", {}}}}},
    });
}

}  // namespace
}  // namespace Ovix
