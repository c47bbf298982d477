// The whole catalogue: every code of the video-server table builds its own
// class through the factory (and keeps it on a clone); none falls back to
// its bare device kind.

#include <gtest/gtest.h>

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

// The generic kinds' rows build the kind itself.
const std::type_info& kindClass(G2VideoServerKind kind) {
    // Maps a generic kind to the class its kKind rows must build. Kinds without a generic class
    // map to typeid(void), which the dynamic type of no built object can equal, so rows of those
    // kinds always count as falling back.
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
    for (const G2VideoServerRow& row : videoServerRows()) {
        // The range is inclusive at both ends, so a row whose first equals last contributes
        // exactly one code.
        for (std::uint32_t code = row.first; code <= row.last; ++code) {
            ++codes;
            SCOPED_TRACE(code);
            // The trace above names the code on every failure inside this iteration, including a
            // null build.
            const std::unique_ptr<G2ProductInfo> p = createVideoServerModel(code, 1, 0, G2String(u"unit"));
            ASSERT_NE(p, nullptr);
            const std::string expected = narrow(videoServerClassName(code));
            ASSERT_FALSE(expected.empty());
            bool own = false;
            // Rows named by kind pass only when the object is exactly the kind's class and carries
            // no designation. Other rows pass when their designation equals the table's class
            // name, and only then is the clone checked for designation and model codes.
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
            // Checked for every code, whether or not it passed.
            EXPECT_EQ(p->type, 2u);
            // Codes are collected and reported together after the loop, so one run lists every
            // code that built only its bare kind.
            if (!own) fallBack.push_back(code);
        }
    }
    // The sum of all rows' inclusive ranges, so any change to the table's ranges changes this
    // count.
    EXPECT_EQ(codes, 624);
    for (std::uint32_t c : fallBack) ADD_FAILURE() << "builds its bare kind: " << c;
}

}  // namespace
}  // namespace Ovix
