#pragma once
// The device kinds between the product description and every product that is
// reached over the recorder protocol: the remotely accessible kind with its
// five capability records (extension tags 40 to 44), and the video server
// (product type 2) with twenty more (tags 60 to 79) and the fix-up of its
// remote-administration capabilities after every read.
//
// A kind adds no base field; its records follow the base fields through the
// four extension hooks, level by level, each level writing its base's tags
// first. The binary form is the records' binary forms in the same order.

#include <cstdint>
#include <memory>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "product/G2ProductInfo.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "product/kinds/G2ProductKind.h"

namespace Ovix {

class G2ProductInfo_RemoteAccessable : public G2ProductKind<G2ProductInfo_RemoteAccessable, G2ProductInfo> {
public:
    // The base with exactly these arguments (the model-code list starts as
    // the one code); the five records default-constructed.
    G2ProductInfo_RemoteAccessable(std::uint32_t type, std::uint32_t vendor, std::uint32_t firstModelCode,
                                   std::uint32_t oem, const G2String& name);
    G2ProductInfo_RemoteAccessable(const G2ProductInfo_RemoteAccessable& other) = default;
    G2ProductInfo_RemoteAccessable& operator=(const G2ProductInfo_RemoteAccessable& other) = default;
    ~G2ProductInfo_RemoteAccessable() override;

    static const G2RecordLayout& extensionLayout();

    G2ProductInfoCaps::RemoteAccessableCaps remoteAccessableCaps;  // 40
    G2ProductInfoCaps::CharacterSetCaps characterSetCaps;          // 41
    G2ProductInfoCaps::IpModeCaps ipModeCaps;                      // 42
    G2ProductInfoCaps::SnmpSupportCaps snmpSupportCaps;            // 43
    G2ProductInfoCaps::AnprSupportCaps anprSupportCaps;            // 44
};

class G2ProductInfo_VideoServer : public G2ProductKind<G2ProductInfo_VideoServer, G2ProductInfo_RemoteAccessable> {
public:
    // Five one-byte fields, all 0 after construction and when absent.
    class BasicInfo : public G2Record<BasicInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        bool flag1 = false;  // read when a TLS connection to the device has completed
        bool flag2 = false;  // set by the hybrid recorder's constructor
        std::uint8_t value3 = 0;
        bool flag4 = false;
        std::uint8_t value5 = 0;
    };

    // Counts of the device's units, all 0 after construction and when absent.
    class DeviceCaps : public G2Record<DeviceCaps> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t cameraCount = 0;
        std::uint8_t value2 = 0, value3 = 0, value4 = 0, value5 = 0, value6 = 0;
        std::uint8_t value8 = 0, value9 = 0, value10 = 0, value11 = 0;
        G2ProductInfoCaps::NetworkDeviceInfoCaps networkDeviceInfo;
    };

    // Product type 2; the model-code list starts as the kind code (each
    // derived constructor appends its own code).
    G2ProductInfo_VideoServer(std::uint32_t vendor, std::uint32_t kindCode, std::uint32_t oem, const G2String& name);
    // Copies every record, then completes the copy's mask values.
    G2ProductInfo_VideoServer(const G2ProductInfo_VideoServer& other);
    G2ProductInfo_VideoServer& operator=(const G2ProductInfo_VideoServer& other) = default;
    ~G2ProductInfo_VideoServer() override;

    static const G2RecordLayout& extensionLayout();
    // After either read: applyAdminCapsFixups.
    void afterRead();

    // The remote-administration rules of the OEM builds, applied after every
    // read: value24 1 -> 2 for the listed OEM codes (410 only with variant 1
    // or 3); value33 follows value24 2; list32 gets 0 when list23 has it;
    // OEM 200 adds 1 with value36 2; value36 0 -> 1.
    void applyAdminCapsFixups();

    BasicInfo basicInfo;                                                  // 60
    G2ProductInfoCaps::VideoCodecInfo videoCodecInfo;                     // 71
    G2ProductInfoCaps::AudioCodecInfo audioCodecInfo;                     // 72
    DeviceCaps deviceCaps;                                                // 61
    G2ProductInfoCaps::RemoteAccessCaps remoteAccessCaps;                 // 62
    G2ProductInfoCaps::RemotePtzCaps remotePtzCaps;                       // 63
    G2ProductInfoCaps::RemoteAudioCaps remoteAudioCaps{0};                // 64
    G2ProductInfoCaps::RemoteAdminCaps remoteAdminCaps;                   // 73
    G2ProductInfoCaps::RemoteWatchCaps remoteWatchCaps;                   // 65
    G2ProductInfoCaps::RemoteRecordCaps remoteRecordCaps;                 // 66
    G2ProductInfoCaps::RemoteSearchCaps remoteSearchCaps;                 // 67
    G2ProductInfoCaps::RemoteClipCopyCaps remoteClipCopyCaps;             // 68
    G2ProductInfoCaps::RemoteArchiveCaps remoteArchiveCaps;               // 69
    G2ProductInfoCaps::EventCaps eventCaps;                               // 70
    G2ProductInfoCaps::TextInSearchCaps textInSearchCaps;                 // 74
    G2ProductInfoCaps::RecordDbCaps recordDbCaps;                         // 75
    G2ProductInfoCaps::LocalBackupSupportCaps localBackupSupportCaps;     // 76
    G2ProductInfoCaps::CloudSupportCaps cloudSupportCaps;                 // 77
    G2ProductInfoCaps::StreamChannelControlCaps streamChannelControlCaps; // 78
    G2ProductInfoCaps::VAAnalyzeCaps vaAnalyzeCaps;                       // 79
};

}  // namespace Ovix
