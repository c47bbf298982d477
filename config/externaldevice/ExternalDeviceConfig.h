#pragma once
// The external-device section of a device configuration (category 20): the
// setup of an ultra-wideband (UWB) sensor the device manages, with its
// detection modes and areas, the actions it triggers, its Wi-Fi connection
// and its users. A category-driven section with one part, UwbConfig
// (sub-category 1). The model carries every value as it came; the meaning of
// the modes, types and masks is the device's.

#include <array>
#include <cstdint>
#include <vector>

#include "config/event/EventConfigActionToTake.h"
#include "config/network/NetworkConfig.h"
#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"
#include "records/analytics/G2Shape.h"

namespace Ovix {

class UwbUserInfo : public G2Record<UwbUserInfo> {
public:
    static const G2RecordLayout& recordLayout();

    G2String id;
};

// The sensor's position: personal, so describe() shows "***".
class UwbGpsInfo : public G2Record<UwbGpsInfo> {
public:
    static const G2RecordLayout& recordLayout();

    double latitude = 0.0;
    double longitude = 0.0;
};

class UwbDetectionArea : public G2Record<UwbDetectionArea> {
public:
    static const G2RecordLayout& recordLayout();

    bool use = false;
    G2String name;
    G2Polygon area;
    // A display colour value.
    std::uint32_t color = 0;
};

// What the sensor's events trigger, one action record per event kind; an
// absent item leaves its record as it is.
class UwbSecurityAction : public G2Record<UwbSecurityAction> {
public:
    static const G2RecordLayout& recordLayout();

    EventConfigActionToTake guard;
    EventConfigActionToTake petDetection;
    EventConfigActionToTake babyMonitor;
    EventConfigActionToTake privacy;
    EventConfigActionToTake emergency;
    EventConfigActionToTake detect;
    EventConfigActionToTake lifeMonitor;
    EventConfigActionToTake uwbModuleBad;
    EventConfigActionToTake autoJudge;
};

class UwbSecurity : public G2Record<UwbSecurity> {
public:
    static const G2RecordLayout& recordLayout();

    // The five modes are held as 32-bit values and travel as their low byte
    // (300 goes out as 44); a read without the item sets 0.
    std::int32_t mode = 0;
    std::int32_t privacyMode = 0;
    std::int32_t autoPrivacyMode = 0;
    UwbUserInfo userInfo;
    std::int32_t autoJudgeMode = 0;
    std::int32_t useGps = 0;
    UwbGpsInfo gpsInfo;
    // The area lists are read in place: an area keeps what its stored
    // element lacks.
    std::vector<UwbDetectionArea> detectArea;
    std::vector<UwbDetectionArea> petArea;
    std::vector<UwbDetectionArea> babyArea;
    std::uint8_t distance = 0;
    std::uint8_t setupStatus = 0;
    std::uint32_t smartMask = 0;
    std::int32_t delayTime = 0;
    UwbSecurityAction actions;
    std::uint8_t detectAreaType = 0;
    std::uint8_t petAreaType = 0;
    std::uint8_t babyAreaType = 0;
};

// The sensor's Wi-Fi: the networks it sees, the one it uses, and its
// network-interface settings.
class UwbWifi : public G2Record<UwbWifi> {
public:
    static const G2RecordLayout& recordLayout();

    class SsId : public G2Record<SsId> {
    public:
        static const G2RecordLayout& recordLayout();

        // The network name.
        G2String id;
        // Exactly six bytes, always written; a read zeroes them first and
        // keeps the first six bytes of a longer array.
        std::array<std::uint8_t, 6> macAddress{};
        G2String cipherType;
        std::uint8_t signalLevel = 0;
        // The name as raw bytes; written always, from the UTF-8 of the name
        // when empty. A read without the item leaves it empty.
        std::vector<std::uint8_t> rawId;
    };

    // The network the sensor uses.
    class Info : public G2Record<Info> {
    public:
        static const G2RecordLayout& recordLayout();

        SsId ssId;
        // Travels in the binary form as the sensor expects; the tree form
        // leaves it out unless the tree archive takes secrets.
        G2Secret password;
    };

    // Read in place.
    std::vector<SsId> ssIdList;
    Info info;
    // The network section's interface record.
    NetworkConfig::Lan::NetworkInterface interfaceConfig;
};

class UwbUser : public G2Record<UwbUser> {
public:
    static const G2RecordLayout& recordLayout();

    G2String id;
    // As the Wi-Fi password: no tree form unless secrets are asked for.
    G2Secret password;
    // Personal details: describe() shows "***".
    G2String email;
    G2String phone;
    // The authorisations become 0 (least privilege) when their item is absent.
    std::int32_t authCam = 0;
    std::int32_t authPush = 0;
    std::vector<std::uint8_t> deviceId;
    std::vector<std::uint8_t> appId;
    std::int32_t mobileType = 0;
    std::uint32_t refreshTime = 0;
    std::int8_t authInfo = 0;
};

class UwbUserList : public G2Record<UwbUserList> {
public:
    static const G2RecordLayout& recordLayout();

    // Read in place.
    std::vector<UwbUser> userList;
    std::vector<std::uint8_t> crtNo;
    std::vector<std::uint8_t> contractNo;
};

class UwbConfig : public G2Record<UwbConfig> {
public:
    static const G2RecordLayout& recordLayout();

    UwbSecurity security;
    UwbWifi wifi;
    UwbUserList userList;
};

class ExternalDeviceConfig : public G2Record<ExternalDeviceConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    ExternalDeviceConfig() : BaseConfig(1) {}

    UwbConfig uwbConfig;
};

}  // namespace Ovix
