#pragma once
// One device's whole remote setup: the categories a message carries, the
// setup version of every section, the device's identification, the
// valid-value schema, an opaque capability script and one value of every
// top-level section. It travels as a nested object in the bodies of the
// setup messages.
//
// Reading binds each section to the category entry that names it, so that a
// category-driven section writes and reads only the parts the message
// selects; a set built locally and never read writes such sections empty.

#include <cstdint>
#include <memory>
#include <vector>

#include "config/alarmout/AlarmOutConfig.h"
#include "config/audio/AudioAlarmConfig.h"
#include "config/audio/AudioConfig.h"
#include "config/camera/CameraConfig.h"
#include "config/clientindependent/ClientIndependentConfig.h"
#include "config/display/DisplayConfig.h"
#include "config/event/EventConfig.h"
#include "config/externaldevice/ExternalDeviceConfig.h"
#include "config/network/NetworkConfig.h"
#include "config/onvif/OnvifConfig.h"
#include "config/onvif/OnvifSetup.h"
#include "config/recording/RecordingConfig.h"
#include "config/remote/RemoteControlConfig.h"
#include "config/set/ConfigurationCategory.h"
#include "config/set/SetupValidValue.h"
#include "config/set/SetupVersion.h"
#include "config/system/SystemConfig.h"
#include "config/thirdparty/GeneralThirdPartyConfig.h"
#include "config/user/AccountModification.h"
#include "config/user/UserConfig.h"
#include "config/va/VAConfig.h"
#include "config/video/VideoConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2ProductInfo;

// Notification names of the application's notification centre; the model
// itself posts and observes none of them.
inline constexpr const char16_t* kConfigurationSetChanged = u"G2_APP_SETUP_CONFIGURATIONSET_CHANGED";
inline constexpr const char16_t* kConfigurationSetFactoryReset = u"G2_APP_SETUP_CONFIGURATIONSET_FACTORY_RESET";
inline constexpr const char16_t* kConfigurationSetChangeIpMode = u"G2_APP_SETUP_CONFIGURATIONSET_CHANGE_IPMODE";

class ConfigurationSet : public G2Record<ConfigurationSet> {
public:
    static const G2RecordLayout& recordLayout();

    // The opaque capability script, archived as a memory stream is: its byte
    // count, then the bytes.
    class CapabilityScript : public G2Record<CapabilityScript> {
    public:
        static const G2RecordLayout& recordLayout();
        std::vector<std::uint8_t> bytes;
    };

    // With a product, the set keeps a copy of it (the source of the model
    // line it writes) and takes the product code and version texts from it.
    explicit ConfigurationSet(const G2ProductInfo* product = nullptr, bool defaultSetup = false);
    ~ConfigurationSet() override;
    // No copy; a set made for a reader moves into place.
    ConfigurationSet(ConfigurationSet&&) = default;
    ConfigurationSet(const ConfigurationSet&) = delete;
    ConfigurationSet& operator=(const ConfigurationSet&) = delete;

    // Mutable: writing completes the video pairs of the live list first.
    mutable ConfigurationCategory configurationCategory;
    SetupVersion version;
    // The sections, in the order they are built.
    SystemConfig systemConfig;
    CameraConfig cameraConfig;
    UserConfig userConfig;
    // Account changes a caller hands over: held by the set, never archived
    // or bound by it.
    AccountModification accountModification;
    NetworkConfig networkConfig;
    AudioConfig audioConfig;
    AlarmOutConfig alarmOutConfig;
    DisplayConfig displayConfig;
    RemoteControlConfig remoteControlConfig;
    AudioAlarmConfig audioAlarmConfig;
    OnvifConfig onvifConfig;
    OnvifSetup onvifSetup;
    GeneralThirdPartyConfig thirdPartyConfig;
    VAConfig vaConfig;
    ExternalDeviceConfig externalDeviceConfig;
    EventConfig eventConfig;
    RecordingConfig recordingConfig;
    // Made for a video server: one camera and stream entry per camera.
    VideoConfig videoConfig;
    ClientIndependentConfig clientIndependentConfig;
    // Mutable: writing adds the legacy video nodes a peer of the list needs.
    mutable G2SetupValidValue validValues;
    bool defaultSetup = false;
    CapabilityScript capabilityScript;
    std::uint32_t product = 0;
    // What a set read from the wire received; it goes out again only from
    // productInfo.
    std::vector<std::uint32_t> modelLine;
    G2String swVersion;
    G2String hwVersion;
    G2String swBuild;
    std::shared_ptr<G2ProductInfo> productInfo;

private:
    void applyProduct(const G2ProductInfo* product);
};

// The sections of a set, by category id: which ones this build holds.
namespace ConfigurationSections {
// The section class's key under which the set writes the section; null for
// an id that names no section (7, held but never archived, included).
const char16_t* keyOf(std::uint8_t id);
// Whether the set holds and archives the section with that id.
bool isBound(std::uint8_t id);
// The section of the set with that id; null for an id whose section the set
// does not archive.
G2Object* sectionOf(ConfigurationSet& set, std::uint8_t id);
}  // namespace ConfigurationSections

}  // namespace Ovix
