#include "DeviceConfiguration.h"

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"

namespace Ovix::Sim {

namespace {

constexpr std::uint8_t kRemoteControl = 11;

}  // namespace

DeviceConfiguration::DeviceConfiguration(const G2ProductInfo& product) : product_(product), set_(&product, false) {
    set_.configurationCategory.addPath({kRemoteControl});
    set_.remoteControlConfig.remoteControlProduct = 2;
    set_.remoteControlConfig.use = true;
    set_.remoteControlConfig.portDevice.tcpPort = 4001;
    auto remote = std::make_shared<G2SetupValidValue>();
    remote->key = kRemoteControl;
    remote->description = u"RemoteControlConfig";
    auto productNode = std::make_shared<G2SetupValidValue>();
    productNode->key = 1;
    productNode->description = u"RemoteControlProduct";
    productNode->minValue = G2SetupValidValue::Value(3, u"min");
    productNode->maxValue = G2SetupValidValue::Value(3, u"max");
    remote->subNode.push_back(productNode);
    set_.validValues.subNode.push_back(remote);
}

std::unique_ptr<ConfigurationSet> DeviceConfiguration::copyOf(const ConfigurationSet& set) const {
    G2MemoryStream stream(4096, true, 1u << 24);
    G2Archive out;
    out.attach(stream, true);
    out.writeObject(1, set);
    out.detach();
    stream.seek(0);
    G2Archive in;
    in.attach(stream, false);
    auto copy = std::make_unique<ConfigurationSet>(&product_, false);
    in.readObject(1, *copy);
    return copy;
}

std::unique_ptr<ConfigurationSet> DeviceConfiguration::read(const ConfigurationCategory& asked) {
    std::lock_guard<std::mutex> lock(mutex_);
    set_.configurationCategory.subCategories = asked.subCategories;
    return copyOf(set_);
}

ConfigurationModifyResult DeviceConfiguration::modify(const ConfigurationSet& change) {
    ConfigurationModifyResult result;
    for (const auto& entry : change.configurationCategory.subCategories) result.results.emplace_back(entry.type, 0);
    std::lock_guard<std::mutex> lock(mutex_);
    // The change, read over the device's set: the sections it names change.
    G2MemoryStream stream(4096, true, 1u << 24);
    G2Archive out;
    out.attach(stream, true);
    out.writeObject(1, change);
    out.detach();
    stream.seek(0);
    G2Archive in;
    in.attach(stream, false);
    // The device's identification is its own, whatever the change carries.
    const std::uint32_t product = set_.product;
    const G2String sw = set_.swVersion, hw = set_.hwVersion, build = set_.swBuild;
    in.readObject(1, set_);
    set_.product = product;
    set_.swVersion = sw;
    set_.hwVersion = hw;
    set_.swBuild = build;
    result.modifiedSet = copyOf(set_);
    return result;
}

G2SetupValidValue DeviceConfiguration::validValues(std::uint8_t key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto node = set_.validValues.findSubNode(key)) return *node;
    return set_.validValues;
}

}  // namespace Ovix::Sim
