#include "config/set/ConfigurationSet.h"

#include <algorithm>
#include <functional>

#include "config/set/ConfigLayout.h"
#include "core/archive/G2TreedArchive.h"
#include "core/archive/G2XmlArchive.h"
#include "core/record/G2DecodeBudget.h"
#include "product/G2ProductInfo.h"
#include "product/kinds/G2ProductInfoVideoServer.h"

namespace Ovix {

namespace {

using C = ConfigurationSet;
using Category = ConfigurationCategory::Category;

struct SectionRef {
    G2Object* object;
    BaseConfig* base;
};

template <auto M>
SectionRef sectionAt(ConfigurationSet& set) {
    auto& section = set.*M;
    return {&section, &section};
}

// One row per category id that names a section: the key it is written under,
// the member (null while the section is not built), its field of
// SetupVersion (null: none), and the exclusive limit of the sub-category
// numbers looked for when a peer sends no category list (0: none looked for).
struct SectionRow {
    std::uint8_t id;
    const char16_t* key;
    SectionRef (*section)(ConfigurationSet&);
    std::uint32_t SetupVersion::*version;
    std::uint8_t derivationLimit;
};

constexpr SectionRow kSections[] = {
    {3, u"SystemConfig", &sectionAt<&C::systemConfig>, &SetupVersion::systemConfigVersion, 5},
    {4, u"CameraConfig", &sectionAt<&C::cameraConfig>, &SetupVersion::cameraConfigVersion, 5},
    {5, u"NetworkConfig", &sectionAt<&C::networkConfig>, &SetupVersion::networkConfigVersion, 26},
    {6, u"UserConfig", &sectionAt<&C::userConfig>, &SetupVersion::userConfigVersion, 4},
    // The account modifications: held by the set, never archived or bound.
    {7, nullptr, nullptr, nullptr, 0},
    {8, u"AudioConfig", &sectionAt<&C::audioConfig>, &SetupVersion::audioConfigVersion, 5},
    {9, u"AlarmOutConfig", &sectionAt<&C::alarmOutConfig>, &SetupVersion::alarmOutConfigVersion, 4},
    {10, u"DisplayConfig", &sectionAt<&C::displayConfig>, &SetupVersion::displayConfigVersion, 0},
    {11, u"RemoteControlConfig", &sectionAt<&C::remoteControlConfig>, &SetupVersion::remoteControlConfigVersion, 0},
    {12, u"RecordingConfig", &sectionAt<&C::recordingConfig>, &SetupVersion::recordingConfigVersion, 5},
    {13, u"EventConfig", &sectionAt<&C::eventConfig>, &SetupVersion::eventVersion, 16},
    {14, u"VideoConfig", &sectionAt<&C::videoConfig>, &SetupVersion::videoConfigVersion, 16},
    {15, u"OnvifConfig", &sectionAt<&C::onvifConfig>, &SetupVersion::onvifVersion, 6},
    {16, u"AudioAlarmConfig", &sectionAt<&C::audioAlarmConfig>, &SetupVersion::audioAlarmConfigVersion, 0},
    {17, u"OnvifSetup", &sectionAt<&C::onvifSetup>, &SetupVersion::onvifSetupVersion, 4},
    // Category-driven, yet no sub-categories are looked for: a peer without a
    // category list never has this section read.
    {18, u"ThirdPartyConfig", &sectionAt<&C::thirdPartyConfig>, &SetupVersion::thirdPartyConfigVersion, 0},
    {19, u"VAConfig", &sectionAt<&C::vaConfig>, &SetupVersion::vaConfigVersion, 5},
    {20, u"ExternalDeviceConfig", &sectionAt<&C::externalDeviceConfig>, &SetupVersion::externalDeviceConfigVersion, 2},
    {21, u"ClientIndependentConfig", &sectionAt<&C::clientIndependentConfig>, &SetupVersion::clientIndependentConfigVersion, 2},
};

constexpr std::uint8_t kFirstSection = 3;
constexpr std::uint8_t kLastSection = 21;

const SectionRow* rowOf(std::uint8_t id) {
    if (id < kFirstSection || id > kLastSection) return nullptr;
    return &kSections[id - kFirstSection];
}

constexpr bool rowsInIdOrder() {
    for (std::size_t i = 0; i < std::size(kSections); ++i)
        if (kSections[i].id != kFirstSection + i) return false;
    return std::size(kSections) == kLastSection - kFirstSection + 1;
}
static_assert(rowsInIdOrder(), "one section row per id, in id order");

// ---- the category list ------------------------------------------------------

// A peer that sends no category list: the list is what the items present say.
void deriveFromItems(ConfigurationSet& set, G2Archive& archive) {
    auto& entries = set.configurationCategory.subCategories;
    for (std::uint8_t id = kFirstSection; id <= kLastSection; ++id) {
        if (!archive.hasItem(id)) continue;
        Category entry(id);
        const std::uint8_t limit = rowOf(id)->derivationLimit;
        if (limit != 0) {
            archive.pathInto(id);
            for (std::uint8_t j = 1; j < limit; ++j)
                if (archive.hasItem(j)) entry.subCategories.push_back(std::make_shared<Category>(j));
            archive.pathOut();
        }
        entries.push_back(std::move(entry));
    }
}

// The tree form: the set's items and the items below them, when the set is
// the only item of the tree.
void deriveFromTree(ConfigurationSet& set, G2TreedArchive& tree) {
    set.configurationCategory.clear();
    const G2TreedArchiveElement* root = tree.rootElement().get();
    const G2TreedArchiveElement* self = tree.currentElement();
    if (root == nullptr || root->childCount() != 1 || root->child(0) != self) return;
    for (const auto& item : self->children()) {
        Category entry(item->tag());
        for (const auto& part : item->children())
            if (entry.findSubCategory(part->tag()) == nullptr)
                entry.subCategories.push_back(std::make_shared<Category>(part->tag()));
        set.configurationCategory.subCategories.push_back(std::move(entry));
    }
}

void readCategories(ConfigurationSet& set, G2Archive& archive) {
    if (archive.readObject(255, set.configurationCategory)) return;
    if (auto* tree = dynamic_cast<G2TreedArchive*>(&archive)) deriveFromTree(set, *tree);
    else deriveFromItems(set, archive);
}

// ---- identification -----------------------------------------------------------

void writeModelLine(const ConfigurationSet& set, G2Archive& archive) {
    if (!set.productInfo || set.productInfo->modelCodes.empty()) return;
    const auto& codes = set.productInfo->modelCodes;
    archive.writeUInt32Array(202, codes.data(), static_cast<std::uint32_t>(codes.size()),
                             archive.isTreedArchive() ? G2String(u"ModelLine") : G2Archive::noName());
}

void writeScriptCount(const ConfigurationSet::CapabilityScript& script, G2Archive& archive) {
    archive.writeUInt32(1, static_cast<std::uint32_t>(script.bytes.size()), G2Archive::noName());
}

// As a memory stream reads itself: item 2 is a BINARY of exactly the count
// of item 1, and one of another type or size raises the archive's error
// (codes 6 and 7) before anything changes. Without item 2 there are no bytes.
void readScript(ConfigurationSet::CapabilityScript& script, G2Archive& archive) {
    std::uint32_t n = 0;
    archive.readUInt32(1, n);
    if (n != 0 && !archive.findItem(2, G2Archive::BINARY, n)) n = 0;
    G2RecordKit::chargeDecode(n);
    std::vector<std::uint8_t> bytes(n);
    if (n != 0) archive.readBinary(2, bytes.data(), n);
    script.bytes = std::move(bytes);
}

// ---- the sections -----------------------------------------------------------------

void convertForWriting(const ConfigurationSet& set, G2Archive&) {
    set.validValues.syncLegacyVideoNodes(set.configurationCategory, G2SetupValidValue::LegacyVideo::kForWriting);
}

void writeSections(const ConfigurationSet& set, G2Archive& archive) {
    // The sections are only read here; the accessors take the set as it is.
    auto& self = const_cast<ConfigurationSet&>(set);
    const auto& entries = set.configurationCategory.subCategories;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SectionRow* row = rowOf(entries[i].type);
        if (row == nullptr || row->section == nullptr) continue;
        const G2Object& section = *row->section(self).object;
        archive.writeObject(row->id, section, archive.isTreedArchive() ? G2String(row->key) : G2Archive::noName());
    }
}

void bindCategories(ConfigurationSet& set) {
    // A section whose id is gone from the list read last is bound no more.
    for (const SectionRow& row : kSections)
        if (row.section != nullptr) row.section(set).base->subCategories.reset();
    for (const Category& entry : set.configurationCategory.subCategories) {
        const SectionRow* row = rowOf(entry.type);
        if (row == nullptr || row->section == nullptr) continue;
        BaseConfig& base = *row->section(set).base;
        base.categoryType = entry.type;
        std::vector<std::uint8_t> numbers;
        numbers.reserve(entry.subCategories.size());
        for (const auto& sub : entry.subCategories)
            if (sub) numbers.push_back(sub->type);
        base.subCategories = std::move(numbers);
    }
}

void readSections(ConfigurationSet& set, G2Archive& archive) {
    bindCategories(set);
    set.validValues.syncLegacyVideoNodes(set.configurationCategory, G2SetupValidValue::LegacyVideo::kAfterReading);
    const auto& entries = set.configurationCategory.subCategories;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SectionRow* row = rowOf(entries[i].type);
        if (row == nullptr || row->section == nullptr) continue;
        const SectionRef section = row->section(set);
        archive.readObject(row->id, *section.object);
        // The section's own read still saw the version it had before.
        section.base->version = set.version.*row->version;
    }
}

bool sectionsEqual(const ConfigurationSet& a, const ConfigurationSet& b) {
    for (const SectionRow& row : kSections) {
        if (row.section == nullptr) continue;
        auto& x = const_cast<ConfigurationSet&>(a);
        auto& y = const_cast<ConfigurationSet&>(b);
        const SectionRef p = row.section(x);
        const SectionRef q = row.section(y);
        const auto& layout = static_cast<const G2RecordObject&>(*p.object).objectLayout();
        if (!G2RecordKit::equalLevels(*p.object, *q.object, layout)) return false;
    }
    return true;
}

// ---- the XML root ----------------------------------------------------------------

// The tags from the root down to the current level of a tree archive.
bool pathTo(const G2TreedArchiveElement& node, const G2TreedArchiveElement* target, std::size_t depthLeft,
            std::vector<std::uint8_t>& path) {
    if (&node == target) return true;
    if (depthLeft == 0) return false;
    for (const auto& child : node.children()) {
        path.push_back(child->tag());
        if (pathTo(*child, target, depthLeft - 1, path)) return true;
        path.pop_back();
    }
    return false;
}

// The XML export's root is named "ConfigurationSet": the items written so
// far move under the new root, and the archive goes back to the level the
// set was written into.
void nameXmlRoot(const ConfigurationSet&, G2Archive& archive) {
    auto* xml = dynamic_cast<G2XmlArchive*>(&archive);
    if (xml == nullptr || dynamic_cast<G2XmlArchiveParser*>(xml->parser()) == nullptr) return;
    std::vector<std::uint8_t> path;
    if (!pathTo(*xml->rootElement(), xml->currentElement(), xml->treeDepth(), path)) return;
    xml->setRootElement(std::make_shared<G2TreedArchiveElement>(G2String(u"ConfigurationSet"), 1));
    xml->setPathTags(path);
}

}  // namespace

const G2RecordLayout& ConfigurationSet::CapabilityScript::recordLayout() {
    using S = CapabilityScript;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        step<&writeScriptCount, nullptr>(),
        block<&S::bytes>(2).named(u"").writeEmpty().readBy<&readScript>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<S>(u"CapabilityScript", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& ConfigurationSet::recordLayout() {
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        record<&C::configurationCategory>(255).named(u"ConfigurationCategory").readBy<&readCategories>(),
        record<&C::version>(2).named(u"Version"),
        boolean<&C::defaultSetup>(252).named(u"DefaultSetup"),
        uint32<&C::product>(201).named(u"Product"),
        // Sent only from a product the set holds (a relayed set drops it).
        numbers<&C::modelLine>(202).named(u"ModelLine").reset().writtenBy<&writeModelLine>(),
        text<&C::swVersion>(199).named(u"SwVersion"),
        text<&C::hwVersion>(198).named(u"HwVersion"),
        text<&C::swBuild>(197).named(u"SwBuild"),
        step<&convertForWriting, nullptr>(),
        record<&C::validValues>(253).named(u"ValidValues"),
        record<&C::capabilityScript>(203).named(u"CapabilityScript").binaryOnly(),
        step<&writeSections, &readSections>(),
        equalStep<&sectionsEqual>(),
        step<&nameXmlRoot, nullptr>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"ConfigurationSet", kFields, kConfigRecord);
    return kLayout;
}

ConfigurationSet::ConfigurationSet(const G2ProductInfo* product, bool defaultSetupFlag) : defaultSetup(defaultSetupFlag) {
    applyProduct(product);
}

ConfigurationSet::~ConfigurationSet() = default;

void ConfigurationSet::applyProduct(const G2ProductInfo* source) {
    if (source == nullptr) return;
    std::unique_ptr<G2Object> copy = source->clone();
    if (auto* info = dynamic_cast<G2ProductInfo*>(copy.get())) {
        copy.release();
        productInfo.reset(info);
    }
    if (const auto* server = dynamic_cast<const G2ProductInfo_VideoServer*>(source)) {
        const std::size_t cameras = server->deviceCaps.cameraCount;
        videoConfig.streaming.setCameraCount(cameras);
        videoConfig.camera.setChannelCount(cameras);
    }
    if (!source->modelCodes.empty()) product = source->modelCodes.back();
    swVersion = source->softwareVersion;
    hwVersion = source->hardwareVersion;
    swBuild = source->softwareVersionDetail;
}

namespace ConfigurationSections {

const char16_t* keyOf(std::uint8_t id) {
    const SectionRow* row = rowOf(id);
    return row != nullptr ? row->key : nullptr;
}

bool isBound(std::uint8_t id) {
    const SectionRow* row = rowOf(id);
    return row != nullptr && row->section != nullptr;
}

G2Object* sectionOf(ConfigurationSet& set, std::uint8_t id) {
    const SectionRow* row = rowOf(id);
    return row != nullptr && row->section != nullptr ? row->section(set).object : nullptr;
}

}  // namespace ConfigurationSections

}  // namespace Ovix
