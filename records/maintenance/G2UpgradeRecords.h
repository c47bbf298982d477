#pragma once
// Upgrades of a recorder and of the devices attached to it: which devices can
// be upgraded with which files, the request to upgrade one, its status and its
// cancel, and the block-wise upgrade of sub-devices.
//
// A device is named by an upgrade target: the current form is a pair (target
// kind, target index), the older form one legacy number. Kinds are the
// catalogue's generic model codes (3000 network recorder, 4000 IP camera, 5000
// video encoder, 9000 video-analytics device). Legacy number 0 is the recorder,
// 1 to c its camera channels, above c further devices (c: its camera count).

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"
#include "records/media/G2ChannelSet.h"

namespace Ovix {

// (target kind, target index), ordered by kind (unsigned), then index (signed).
using G2UpgradeTargetPair = std::pair<std::uint32_t, std::int32_t>;

inline constexpr std::uint32_t kUpgradeTargetRecorder = 3000;
inline constexpr std::uint32_t kUpgradeTargetCamera = 4000;
inline constexpr std::uint32_t kUpgradeTargetEncoder = 5000;
inline constexpr std::uint32_t kUpgradeTargetAnalytics = 9000;

// The pair of a legacy number with camera count c; none for a negative number.
std::optional<G2UpgradeTargetPair> fromLegacyTarget(std::int32_t legacy, std::uint8_t cameraCount);
// The legacy number of a pair with camera count c; -1 when it has none.
std::int32_t toLegacyTarget(std::uint32_t kind, std::int32_t index, std::uint8_t cameraCount);
// A record that arrived with a legacy number and no pair takes the number's
// pair; the legacy number is -1 afterwards in every case.
void resolveLegacyTarget(std::int32_t& legacyTarget, std::uint32_t& kind, std::int32_t& index,
                         std::uint8_t cameraCount);

class G2UpgradeFileInfo : public G2Record<G2UpgradeFileInfo> {
public:
    // One file of an upgrade.
    class Item : public G2Record<Item> {
    public:
        static const G2RecordLayout& recordLayout();

        G2String text1;
        G2String text2;
        G2Time time3;
    };

    static const G2RecordLayout& recordLayout();

    std::int32_t legacyTarget = -1;
    std::uint32_t targetKind = 0;
    std::int32_t targetIndex = -1;
    std::vector<Item> items;
};

class G2UpgradeDeviceInfo : public G2Record<G2UpgradeDeviceInfo> {
public:
    static const G2RecordLayout& recordLayout();

    G2String text1;
    G2String text2;
    G2String text3;
    std::int16_t number4 = -1;
    G2UpgradeFileInfo fileInfo;
};

class G2UpgradeDeviceCheckRequest : public G2Record<G2UpgradeDeviceCheckRequest> {
public:
    static const G2RecordLayout& recordLayout();

    std::int8_t byte1 = 3;
};

// Both target forms travel: the legacy one (numbers derived from the pairs
// with channelCount) and the current one; a reader prefers the current form
// and keeps a legacy-only answer in legacyDevices until resolveLegacyTargets.
class G2UpgradeDeviceCheckResponse : public G2Record<G2UpgradeDeviceCheckResponse> {
public:
    explicit G2UpgradeDeviceCheckResponse(std::uint8_t channelCount = 0) : channelCount(channelCount) {}

    static const G2RecordLayout& recordLayout();

    // Brings a response read in the legacy form into the current form with
    // the recorder's camera count.
    void resolveLegacyTargets(std::uint8_t cameraCount);

    std::map<G2UpgradeTargetPair, G2UpgradeDeviceInfo> devices;
    G2String text3;
    std::int8_t byte4 = 0;
    std::uint32_t targetKind = 0;
    std::int32_t targetIndex = -1;
    // The camera count that converts between the forms; 0 after a read.
    std::uint8_t channelCount = 0;
    std::map<std::int32_t, G2UpgradeDeviceInfo> legacyDevices;
    std::int32_t legacyTarget = -1;
};

class G2UpgradeDeviceRequest : public G2Record<G2UpgradeDeviceRequest> {
public:
    static const G2RecordLayout& recordLayout();
    void resolveLegacyTarget(std::uint8_t cameraCount);

    std::int32_t legacyTarget = -1;
    std::uint32_t targetKind = 0;
    std::int32_t targetIndex = -1;
    G2String text2;
    G2String text3;
    G2UpgradeFileInfo::Item item4;
};

class G2UpgradeDeviceStatus : public G2Record<G2UpgradeDeviceStatus> {
public:
    static const G2RecordLayout& recordLayout();
    void resolveLegacyTarget(std::uint8_t cameraCount);

    std::int32_t legacyTarget = -1;
    std::uint32_t targetKind = 0;
    std::int32_t targetIndex = -1;
    std::int8_t byte2 = -1;
    bool flag3 = false;
    std::int8_t byte4 = 0;
};

class G2UpgradeDeviceCancelResponse : public G2Record<G2UpgradeDeviceCancelResponse> {
public:
    static const G2RecordLayout& recordLayout();
    void resolveLegacyTarget(std::uint8_t cameraCount);

    std::int8_t byte1 = 0;
    std::int32_t legacyTarget = -1;
    std::uint32_t targetKind = 0;
    std::int32_t targetIndex = -1;
};

// ---- sub-device upgrades ---------------------------------------------------------------------

// The devices concerned: channel sets by a key of the recorder's.
class G2SubDeviceChannels : public G2Record<G2SubDeviceChannels> {
public:
    static const G2RecordLayout& recordLayout();

    std::map<std::int32_t, G2ChannelSet> channelSets;
};

class G2SubDeviceUpgradeCheckRequest : public G2Record<G2SubDeviceUpgradeCheckRequest, G2SubDeviceChannels> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2SubDeviceUpgradeCancel : public G2Record<G2SubDeviceUpgradeCancel, G2SubDeviceChannels> {
public:
    static const G2RecordLayout& recordLayout();
};

// The devices and one result value.
class G2SubDeviceUpgradeResult : public G2Record<G2SubDeviceUpgradeResult, G2SubDeviceChannels> {
public:
    static const G2RecordLayout& recordLayout();

    std::int32_t number3 = 0;
};

class G2SubDeviceUpgradeStatus : public G2Record<G2SubDeviceUpgradeStatus, G2SubDeviceUpgradeResult> {
public:
    static const G2RecordLayout& recordLayout();
};

class G2SubDeviceUpgradeCheckResponse : public G2Record<G2SubDeviceUpgradeCheckResponse> {
public:
    class CheckResponse : public G2Record<CheckResponse, G2SubDeviceUpgradeResult> {
    public:
        static const G2RecordLayout& recordLayout();
    };

    static const G2RecordLayout& recordLayout();

    std::vector<CheckResponse> responses;
};

class G2SubDeviceUpgradeFileAck : public G2Record<G2SubDeviceUpgradeFileAck, G2SubDeviceChannels> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t number3 = 0;
    std::uint32_t number4 = 0;
};

// One block of the upgrade file; its byte count travels before the bytes.
class G2SubDeviceUpgradeFile : public G2Record<G2SubDeviceUpgradeFile, G2SubDeviceChannels> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t dataLength() const { return static_cast<std::uint32_t>(data.size()); }

    std::uint32_t number3 = 0;
    std::uint32_t number4 = 0;
    std::vector<std::uint8_t> data;
};

}  // namespace Ovix
