#include "DeviceConfiguration.h"

#include <algorithm>
#include <utility>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"

namespace Ovix::Sim {

namespace {

using Category = ConfigurationCategory::Category;

constexpr std::uint8_t kRemoteControl = 11;
constexpr std::uint8_t kVideo = 14;
// The video parts whose naming makes a write of the set add the legacy twins
// of their valid values to the set, for good
// (G2SetupValidValue::syncLegacyVideoNodes).
constexpr std::uint8_t kVideoPartsWithLegacyTwins[] = {7, 8};

// An object written as item 1 of an archive of its own, as a packet body
// carries it.
std::unique_ptr<G2MemoryStream> bodyOf(const G2Object& object) {
    auto stream = std::make_unique<G2MemoryStream>(4096, true, 1u << 24);
    G2Archive out;
    out.attach(*stream, true);
    out.writeObject(1, object);
    out.detach();
    return stream;
}

void readBody(const G2MemoryStream& body, G2Object& object) {
    G2MemoryStream stream(const_cast<std::uint8_t*>(body.buffer()), body.size(), body.size());
    G2Archive in;
    in.attach(stream, false);
    in.readObject(1, object);
}

// The category list of the longest answer a later request can bring, as long
// as it names no category or part twice and no part the change did not name
// (such a request makes only its own answer longer): every category id once,
// as the answer's category lists repeat each id whether it names a section or
// not; under each, the parts the change named; and the video parts above.
std::vector<Category> longestRequest(const ConfigurationCategory& named) {
    std::vector<Category> every;
    for (unsigned id = 0; id <= 0xFF; ++id) {
        const Category* entry = named.find(static_cast<std::uint8_t>(id));
        every.push_back(entry != nullptr ? *entry : Category(static_cast<std::uint8_t>(id)));
    }
    for (const std::uint8_t part : kVideoPartsWithLegacyTwins) every[kVideo].subCategory(part);
    return every;
}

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
    auto copy = std::make_unique<ConfigurationSet>(&product_, false);
    readBody(*bodyOf(set), *copy);
    return copy;
}

void DeviceConfiguration::apply(const G2MemoryStream& change, ConfigurationSet& set) const {
    const std::uint32_t product = set.product;
    const G2String sw = set.swVersion, hw = set.hwVersion, build = set.swBuild;
    readBody(change, set);
    set.product = product;
    set.swVersion = sw;
    set.hwVersion = hw;
    set.swBuild = build;
}

std::unique_ptr<ConfigurationSet> DeviceConfiguration::read(const ConfigurationCategory& asked) {
    std::lock_guard<std::mutex> lock(mutex_);
    set_.configurationCategory.subCategories = asked.subCategories;
    return copyOf(set_);
}

DeviceConfiguration::Change DeviceConfiguration::modify(const ConfigurationSet& change, std::uint32_t maxAnswer) {
    Change done;
    for (const auto& entry : change.configurationCategory.subCategories)
        done.result.results.emplace_back(entry.type, 0);
    const std::unique_ptr<G2MemoryStream> changed = bodyOf(change);
    std::vector<Category> every;
    for (std::uint8_t id = 0; id < 255; ++id) {
        if (ConfigurationSections::isBound(id)) every.emplace_back(id);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The change is tried on a copy of every section the device holds: what
    // the device could not send back is never taken.
    const auto held = set_.configurationCategory.subCategories;
    set_.configurationCategory.subCategories = every;
    std::unique_ptr<ConfigurationSet> trial = copyOf(set_);
    set_.configurationCategory.subCategories = held;
    apply(*changed, *trial);
    // The longest answer the set would then give: the set written for the
    // longest request (its sections write the parts the change named), or
    // this one. That write adds to the trial what such a request would add
    // to the device's set for good.
    auto named =
        std::exchange(trial->configurationCategory.subCategories, longestRequest(trial->configurationCategory));
    std::uint32_t length = bodyOf(*trial)->size();
    trial->configurationCategory.subCategories = std::move(named);
    ConfigurationModifyResult answer = done.result;
    answer.modifiedSet = std::move(trial);
    length = std::max(length, bodyOf(answer)->size());
    if (length > maxAnswer) {
        for (auto& r : done.result.results) r.result = kRefused;
        done.refusedLength = length;
        return done;
    }
    // The change, read over the device's set: the sections it names change,
    // and the answer carries them as the trial did.
    apply(*changed, set_);
    done.result = std::move(answer);
    return done;
}

G2SetupValidValue DeviceConfiguration::validValues(std::uint8_t key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto node = set_.validValues.findSubNode(key)) return *node;
    return set_.validValues;
}

}  // namespace Ovix::Sim
