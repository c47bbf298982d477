// The whole configuration set with every section this build archives filled
// and bound: binary -> XML -> binary gives the same bytes when secrets are
// asked for, and an export without asking holds no secret.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/set/ConfigurationSet.h"
#include "core/archive/G2XmlArchive.h"
#include "core/text/G2Secret.h"
#include "support/FullSet.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {
namespace {

using namespace Ovix;

// A filled set whose fields carry everything through the tree form: the
// binary-only fields stay at their defaults.
void filledForExport(ConfigurationSet& set) {
    fillEverySection(set, 3);
    set.capabilityScript.bytes.clear();
    for (VAConfig::General::Item& item : set.vaConfig.general.items) {
        item.networkInfo = G2NetworkInfo();
        item.networkInfo.version.value = G2NetworkInfo::kCurrentVersion;
    }
}

std::string exported(const ConfigurationSet& set, bool secrets) {
    G2XmlArchive xml;
    xml.setTakesSecrets(secrets);
    xml.writeObject(1, set, u"ConfigurationSet");
    return xml.toXml();
}

TEST(ConfigWholeSet, EveryBoundSectionGoesThroughXmlWithTheSameBytes) {
    ConfigurationSet sent;
    filledForExport(sent);
    // A set read from the wire is bound as the filled one is; one read
    // normalises what the sections complete (the user groups' rights), and
    // from then on the bytes stay.
    ConfigurationSet received;
    readArchive(archiveOf(sent), received);
    const Bytes bytes = archiveOf(received);
    ConfigurationSet again;
    readArchive(bytes, again);
    ASSERT_EQ(archiveOf(again), bytes);

    G2XmlArchive in;
    in.setTakesSecrets(true);
    in.fromXml(exported(received, true));
    ConfigurationSet back;
    ASSERT_TRUE(in.readObject(1, back));
    EXPECT_EQ(archiveOf(back), bytes);
}

TEST(ConfigWholeSet, AnExportWithoutAskingHoldsNoSecret) {
    ConfigurationSet set;
    filledForExport(set);
    const std::vector<std::string> secrets = {"Sensor-wifi-9", "Sensor-user-8", "Device-user-7"};
    set.externalDeviceConfig.uwbConfig.wifi.info.password = G2Secret(u"Sensor-wifi-9");
    set.externalDeviceConfig.uwbConfig.userList.userList.at(0).password = G2Secret(u"Sensor-user-8");
    set.userConfig.users.at(0).password = G2Secret(u"Device-user-7");
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "secrets asked" : "no secrets");
        const std::string xml = exported(set, asked);
        for (const std::string& secret : secrets) EXPECT_EQ(xml.find(secret) != std::string::npos, asked) << secret;
    }
    // The binary form carries them.
    ConfigurationSet back;
    readArchive(archiveOf(set), back);
    EXPECT_TRUE(back.externalDeviceConfig.uwbConfig.wifi.info.password == set.externalDeviceConfig.uwbConfig.wifi.info.password);
}

}  // namespace
}  // namespace OvixTest
