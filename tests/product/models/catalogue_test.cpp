// The whole catalogue: every code of the video-server table builds its own
// class through the factory (and keeps it on a clone); none falls back to
// its bare device kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/text/G2String.h"
#include "product/G2VideoServerTable.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "product/models/G2ModelKit.h"
#include "support/record/RecordTesting.h"

namespace Ovix {
namespace {

using OvixTest::narrow;

struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
};

// PENDING: codes whose family files are still being written; they build
// their bare kind until then. Empty at the merge: the test fails for a code
// that falls back and is not listed, and for a listed code that builds its
// class, so the list cannot go stale.
constexpr CodeRange kPendingCodes[] = {
    // Recorder series 100000, 101000 and hybrid 102000, 102100.
    {100001, 100003}, {101001, 101002}, {102001, 102004}, {102101, 102102},
    // Recorder series 201000 to 204000 and 480000.
    {201001, 201001}, {202002, 202003}, {203001, 203001}, {204001, 204001}, {480001, 480001},
    // Recorder series 250000, 251000 and 260000, plain and hybrid.
    {250001, 250009}, {251001, 251002}, {260001, 260003}, {261001, 261003},
    // Series 340000 is built on series 250000: its family file joins the
    // catalogue with that series.
    {340001, 340003},
    // Camera series 392000 and 520000.
    {392001, 392001}, {520001, 520001},
};

bool pending(std::uint32_t code) {
    return std::any_of(std::begin(kPendingCodes), std::end(kPendingCodes),
                       [code](const CodeRange& r) { return code >= r.first && code <= r.last; });
}

// The generic kinds' rows build the kind itself.
const std::type_info& kindClass(G2VideoServerKind kind) {
    switch (kind) {
        case G2VideoServerKind::kDVR: return typeid(G2ProductInfo_DVR);
        case G2VideoServerKind::kHybridDVR: return typeid(G2ProductInfo_HybridDVR);
        case G2VideoServerKind::kNVR: return typeid(G2ProductInfo_NVR);
        case G2VideoServerKind::kIpCamera: return typeid(G2ProductInfo_IpCamera);
        case G2VideoServerKind::kVideoEncoder: return typeid(G2ProductInfo_VideoEncoder);
        default: return typeid(void);
    }
}

TEST(ProductCatalogue, EveryCodeBuildsItsOwnClass) {
    int codes = 0;
    std::vector<std::uint32_t> fallBack;
    std::vector<std::uint32_t> stale;
    for (const G2VideoServerRow& row : videoServerRows()) {
        for (std::uint32_t code = row.first; code <= row.last; ++code) {
            ++codes;
            SCOPED_TRACE(code);
            const std::unique_ptr<G2ProductInfo> p = createVideoServerModel(code, 1, 0, G2String(u"unit"));
            ASSERT_NE(p, nullptr);
            const std::string expected = narrow(videoServerClassName(code));
            ASSERT_FALSE(expected.empty());
            bool own = false;
            if (row.naming == G2VideoServerNaming::kKind) {
                own = typeid(*p) == kindClass(row.kind) && modelDesignation(*p).isEmpty();
            } else {
                own = narrow(modelDesignation(*p)) == expected;
                if (own) {
                    const std::unique_ptr<G2Object> copy = p->clone();
                    const auto* clone = dynamic_cast<const G2ProductInfo*>(copy.get());
                    ASSERT_NE(clone, nullptr);
                    EXPECT_EQ(narrow(modelDesignation(*clone)), expected);
                    EXPECT_EQ(clone->modelCodes, p->modelCodes);
                }
            }
            EXPECT_EQ(p->type, 2u);
            if (!own && !pending(code)) fallBack.push_back(code);
            if (own && pending(code)) stale.push_back(code);
        }
    }
    EXPECT_EQ(codes, 624);
    for (std::uint32_t c : fallBack) ADD_FAILURE() << "builds its bare kind: " << c;
    for (std::uint32_t c : stale) ADD_FAILURE() << "builds its class, take it off the pending list: " << c;
}

}  // namespace
}  // namespace Ovix
