// The camera relay envelope with the configuration payload maker installed:
// a category list, a configuration set for the product the envelope carries
// and a modification result go out and come back as they were; other relay
// types make no configuration payload.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "config/set/ConfigurationCategory.h"
#include "config/set/ConfigurationModifyResult.h"
#include "config/set/ConfigurationRelay.h"
#include "config/set/ConfigurationSet.h"
#include "product/G2ProductInfo.h"
#include "records/status/G2NvrCameraRelay.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {
namespace {

using namespace Ovix;

// A set made from this product has to report product 42 and swVersion "sw 3" after the envelope
// round trip.
G2ProductInfo product() {
    G2ProductInfo p;
    p.modelCodes = {10, 42};
    p.hardwareVersion = u"hw 2";
    p.softwareVersion = u"sw 3";
    p.softwareVersionDetail = u"build 4";
    return p;
}

// Builds a set for p, which may be null. It gets categories 11 and 14/1 and a few set fields, so
// its payload is not empty.
std::shared_ptr<ConfigurationSet> setFor(const G2ProductInfo* p) {
    auto set = std::make_shared<ConfigurationSet>(p, true);
    set->configurationCategory.addPath({11});
    set->configurationCategory.addPath({14, 1});
    // Bound as a read set is (the list pairs 1 with 8), so that the set read
    // back writes what this one writes.
    set->videoConfig.subCategories = std::vector<std::uint8_t>{1, 8};
    set->remoteControlConfig.use = true;
    set->capabilityScript.bytes = {1, 2, 3};
    return set;
}

class ConfigRelay : public ::testing::Test {
protected:
    // Each test installs the configuration maker first, so that reading a relay can build its
    // payload object by type.
    void SetUp() override { installRelayConfigurationMaker(); }
};

// Each case writes an envelope, reads it back and requires the payload slot to be rebuilt as the
// class its type names, with the same archive bytes. Type 0 carries a category list, types 1 and 2
// a set, and type 3 a modification result.
TEST_F(ConfigRelay, ConfigurationPayloadsComeBackAsTheyWent) {
    using Slot = std::shared_ptr<G2Object> G2NvrCameraRelay::*;
    struct Case {
        const char* name;
        std::uint16_t type;
        Slot slot;
        std::function<void(G2NvrCameraRelay&)> fill;
        // Whether the read payload is of the class the type names.
        std::function<bool(const G2Object&)> isExpected;
    };
    const G2ProductInfo sent = product();
    // The set points at the envelope's own product copy. The read side can then check that the set
    // is made for the product read from the same envelope.
    auto withProduct = [&sent](G2NvrCameraRelay& r) {
        r.productInfo = std::make_shared<G2ProductInfo>(sent);
        r.configurationSet = setFor(r.productInfo.get());
    };
    auto isSet = [](const G2Object& o) { return dynamic_cast<const ConfigurationSet*>(&o) != nullptr; };
    const Case cases[] = {
        {"category list", 0, &G2NvrCameraRelay::category,
         [](G2NvrCameraRelay& r) {
             auto list = std::make_shared<ConfigurationCategory>();
             list->defaultSetup = true;
             list->addPath({11});
             list->addPath({14, 7, 3});
             list->extraInfo.supportVarLenValidValue = true;
             list->extraInfo.validValueIndex = 5;
             r.category = list;
         },
         [](const G2Object& o) { return dynamic_cast<const ConfigurationCategory*>(&o) != nullptr; }},
        {"set for the product, type 1", 1, &G2NvrCameraRelay::configurationSet, withProduct, isSet},
        {"set for the product, type 2", 2, &G2NvrCameraRelay::configurationSet, withProduct, isSet},
        {"set without a product", 2, &G2NvrCameraRelay::configurationSet,
         [](G2NvrCameraRelay& r) { r.configurationSet = setFor(nullptr); }, isSet},
        {"modification result", 3, &G2NvrCameraRelay::modifyResult,
         [](G2NvrCameraRelay& r) {
             auto result = std::make_shared<ConfigurationModifyResult>();
             result->results.emplace_back(11, 2).description = u"done";
             result->results.emplace_back(14, 0).setSubResult(7, 1);
             result->modifiedSet = setFor(nullptr);
             r.modifyResult = result;
         },
         [](const G2Object& o) { return dynamic_cast<const ConfigurationModifyResult*>(&o) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G2NvrCameraRelay relay;
        relay.relayType = c.type;
        relay.headerValue = 9;
        c.fill(relay);
        // The payload bytes are taken from the sent object before the round trip and serve as the
        // reference for the payload read back.
        const Bytes payload = archiveOf(*(relay.*c.slot));

        G2NvrCameraRelay back;
        ASSERT_NO_THROW(readArchive(archiveOf(relay), back));
        EXPECT_EQ(back.relayType, c.type);
        EXPECT_EQ(back.headerValue, 9);
        const std::shared_ptr<G2Object>& read = back.*c.slot;
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(c.isExpected(*read));
        EXPECT_EQ(archiveOf(*read), payload);

        if (c.slot != &G2NvrCameraRelay::configurationSet) continue;
        // The set is made for the product read from the same envelope.
        const auto& set = static_cast<const ConfigurationSet&>(*read);
        // With a product, the set read back carries its model codes, product 42 and swVersion "sw
        // 3". Without one, both the envelope and the set hold a null product.
        if (relay.productInfo) {
            ASSERT_NE(back.productInfo, nullptr);
            ASSERT_NE(set.productInfo, nullptr);
            EXPECT_EQ(set.productInfo->modelCodes, sent.modelCodes);
            EXPECT_EQ(set.product, 42u);
            EXPECT_EQ(set.swVersion, G2String(u"sw 3"));
        } else {
            EXPECT_EQ(back.productInfo, nullptr);
            EXPECT_EQ(set.productInfo, nullptr);
        }
    }
}

TEST_F(ConfigRelay, OtherTypesMakeNoConfigurationPayload) {
    const G2RelayConfigurationMaker maker = relayConfigurationMaker();
    ASSERT_NE(maker, nullptr);
    // Given a null product, the maker returns null for types 4, 5, 21, 22 and 0xFFFF.
    for (std::uint16_t type : {4, 5, 21, 22, 0xFFFF}) EXPECT_EQ(maker(type, nullptr), nullptr) << type;

    // An envelope of another type that holds configuration items anyway
    // reads its own payload and leaves them.
    ConfigurationCategory list;
    list.addPath({11});
    ConfigurationModifyResult result;
    result.results.emplace_back(11, 2);
    for (std::uint16_t type : {4, 30}) {
        SCOPED_TRACE(type);
        // A hand-built envelope of type 4 or 30 holds a category list, a set and a result at tags
        // 3, 4 and 5, and raw bytes at tag 254. The read must not throw, must leave all three
        // slots null and must still read the raw data.
        const Bytes bytes = ArchiveBuilder()
                                .u16(1, type)
                                .object(3, list)
                                .object(4, *setFor(nullptr))
                                .object(5, result)
                                .u8s(254, {1, 2})
                                .bytes();
        G2NvrCameraRelay back;
        ASSERT_NO_THROW(readArchive(bytes, back));
        EXPECT_EQ(back.category, nullptr);
        EXPECT_EQ(back.configurationSet, nullptr);
        EXPECT_EQ(back.modifyResult, nullptr);
        EXPECT_EQ(back.rawData, (std::vector<std::uint8_t>{1, 2}));
    }
}

}  // namespace
}  // namespace OvixTest
