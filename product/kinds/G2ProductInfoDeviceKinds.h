#pragma once
// The device kinds besides the video servers: keyboard (type 4), type-5
// device, switch (7), video-analytics device (9), alarm device (10), lamp
// device (11), video decoder (3), video encoder (type 2, generic code 5000),
// mobile device and streamer (8) and the placeholder product. Each adds its
// records under extension tags after its base's, in tag order, with its own
// rule for an absent tag; some run a post-read rule after both reads.

#include <cstdint>
#include <memory>
#include <set>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "product/G2ProductInfo.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoVideoServer.h"

namespace Ovix {

class G2ProductInfo_Keyboard : public G2ProductKind<G2ProductInfo_Keyboard, G2ProductInfo_RemoteAccessable> {
public:
    // A channel count.
    class FunctionCaps : public G2Record<FunctionCaps> {
    public:
        FunctionCaps() = default;
        static const G2RecordLayout& recordLayout();

        std::uint32_t channelCount = 0;
    };

    // Remotely accessible (4, vendor, code, OEM code, name), then the keyboard
    // defaults (remote access tags 2 and 5 true; admin value2 2, flag4 true,
    // list28 {0, 1}).
    G2ProductInfo_Keyboard(std::uint32_t vendor, std::uint32_t code, std::uint32_t oem, const G2String& name);
    G2ProductInfo_Keyboard(const G2ProductInfo_Keyboard& other) = default;
    G2ProductInfo_Keyboard& operator=(const G2ProductInfo_Keyboard& other) = default;
    ~G2ProductInfo_Keyboard() override;

    static const G2RecordLayout& extensionLayout();
    // An empty list28 becomes {0, 1}.
    void afterRead();

    // The remote-administration caps as the keyboard's constructor sets them.
    static void applyKeyboardAdminDefaults(G2ProductInfoCaps::RemoteAdminCaps& caps);

    FunctionCaps functionCaps;                           // 60
    G2ProductInfoCaps::RemoteAdminCaps remoteAdminCaps;  // 61
};

class G2ProductInfo_S8000 : public G2ProductInfo_RemoteAccessable {
public:
    // Remotely accessible (5, vendor, 8000, OEM code, name), then the series code.
    G2ProductInfo_S8000(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem, const G2String& name);
    G2ProductInfo_S8000(const G2ProductInfo_S8000& other) = default;
    G2ProductInfo_S8000& operator=(const G2ProductInfo_S8000& other) = default;
    ~G2ProductInfo_S8000() override;

    std::unique_ptr<G2Object> clone() const override;
};

class G2ProductInfo_Switch : public G2ProductKind<G2ProductInfo_Switch, G2ProductInfo_RemoteAccessable> {
public:
    class DeviceCaps : public G2Record<DeviceCaps> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t value1 = 0;
    };
    class FunctionCaps : public G2Record<FunctionCaps> {
    public:
        FunctionCaps() = default;
        static const G2RecordLayout& recordLayout();

        std::set<std::uint8_t> list1;
        bool flag2 = false;
    };

    // Remotely accessible (7, vendor, 7000, OEM code, name), then the series code.
    G2ProductInfo_Switch(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem, const G2String& name);
    G2ProductInfo_Switch(const G2ProductInfo_Switch& other) = default;
    G2ProductInfo_Switch& operator=(const G2ProductInfo_Switch& other) = default;
    ~G2ProductInfo_Switch() override;

    static const G2RecordLayout& extensionLayout();

    DeviceCaps deviceCaps;                               // 60
    FunctionCaps functionCaps;                           // 61
    G2ProductInfoCaps::RemoteAdminCaps remoteAdminCaps;  // 63
};

class G2ProductInfo_VADevice : public G2ProductKind<G2ProductInfo_VADevice, G2ProductInfo_RemoteAccessable> {
public:
    // Remotely accessible (9, vendor, 9000, OEM code, name), the series code,
    // oemVariant, then the mask values completed.
    G2ProductInfo_VADevice(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem, std::uint16_t oemVariant,
                           const G2String& name);
    // Copies every record, then completes the copy's mask values.
    G2ProductInfo_VADevice(const G2ProductInfo_VADevice& other);
    G2ProductInfo_VADevice& operator=(const G2ProductInfo_VADevice& other) = default;
    ~G2ProductInfo_VADevice() override;

    static const G2RecordLayout& extensionLayout();

    G2ProductInfoCaps::EventCaps eventCaps;                // 60
    G2ProductInfoCaps::VideoCodecInfo videoCodecInfo;      // 61
    G2ProductInfoCaps::VAAnalyzeCaps vaAnalyzeCaps;        // 62: value1 is the analysed channel count
    G2ProductInfoCaps::RemoteAdminCaps remoteAdminCaps;    // 63
    G2ProductInfoCaps::RemoteAccessCaps remoteAccessCaps;  // 64
};

class G2ProductInfo_AlarmDevice : public G2ProductKind<G2ProductInfo_AlarmDevice, G2ProductInfo_RemoteAccessable> {
public:
    class OperationCaps : public G2Record<OperationCaps> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t value1 = 1;
    };

    // Remotely accessible (10, vendor, 9100, OEM code, name), the series
    // code, oemVariant. The descriptor is for the model constructors.
    G2ProductInfo_AlarmDevice(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem,
                              std::uint16_t oemVariant, const G2String& name, const G2ModelDescriptor& descriptor);
    G2ProductInfo_AlarmDevice(const G2ProductInfo_AlarmDevice& other) = default;
    G2ProductInfo_AlarmDevice& operator=(const G2ProductInfo_AlarmDevice& other) = default;
    ~G2ProductInfo_AlarmDevice() override;

    static const G2RecordLayout& extensionLayout();

    G2ProductInfoCaps::EventCaps eventCaps;                 // 60
    G2ProductInfo_VideoServer::DeviceCaps deviceCaps;       // 61
    G2ProductInfoCaps::RemoteAdminCaps remoteAdminCaps;     // 62
    G2ProductInfoCaps::RemoteAccessCaps remoteAccessCaps;   // 63
    OperationCaps operationCaps;                            // 64
};

class G2ProductInfo_LampDevice : public G2ProductKind<G2ProductInfo_LampDevice, G2ProductInfo_RemoteAccessable> {
public:
    // Remotely accessible (11, vendor, 9200, OEM code, name), the series
    // code, oemVariant. The descriptor is for the model constructors.
    G2ProductInfo_LampDevice(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem,
                             std::uint16_t oemVariant, const G2String& name, const G2ModelDescriptor& descriptor);
    G2ProductInfo_LampDevice(const G2ProductInfo_LampDevice& other) = default;
    G2ProductInfo_LampDevice& operator=(const G2ProductInfo_LampDevice& other) = default;
    ~G2ProductInfo_LampDevice() override;

    static const G2RecordLayout& extensionLayout();

    G2ProductInfo_VideoServer::DeviceCaps deviceCaps;      // 60
    G2ProductInfoCaps::RemoteAdminCaps remoteAdminCaps;    // 61
    G2ProductInfoCaps::RemoteAccessCaps remoteAccessCaps;  // 62
    G2ProductInfoCaps::RemoteAudioCaps remoteAudioCaps{0}; // 63
};

class G2ProductInfo_VideoDecoder : public G2ProductKind<G2ProductInfo_VideoDecoder, G2ProductInfo_RemoteAccessable> {
public:
    // The decoder's channel count, as the keyboard's record.
    class FunctionCaps : public G2Record<FunctionCaps> {
    public:
        FunctionCaps() = default;
        static const G2RecordLayout& recordLayout();

        std::uint32_t channelCount = 0;
    };

    // Remotely accessible (3, vendor, code, OEM code, name).
    G2ProductInfo_VideoDecoder(std::uint32_t vendor, std::uint32_t code, std::uint32_t oem, const G2String& name);
    // Copies every record, then completes the copy's mask values.
    G2ProductInfo_VideoDecoder(const G2ProductInfo_VideoDecoder& other);
    G2ProductInfo_VideoDecoder& operator=(const G2ProductInfo_VideoDecoder& other) = default;
    ~G2ProductInfo_VideoDecoder() override;

    static const G2RecordLayout& extensionLayout();

    G2ProductInfoCaps::VideoCodecInfo videoCodecInfo;      // 60
    G2ProductInfoCaps::AudioCodecInfo audioCodecInfo;      // 61
    FunctionCaps functionCaps;                             // 62: channelCount is the decoder's channel count
    G2ProductInfoCaps::RemoteAdminCaps remoteAdminCaps;    // 63
    G2ProductInfoCaps::RemoteAccessCaps remoteAccessCaps;  // 64
};

class G2ProductInfo_VideoEncoder : public G2ProductKind<G2ProductInfo_VideoEncoder, G2ProductInfo_VideoServer> {
public:
    // Video server (vendor, 5000, OEM code, name), then the series code and
    // applyOemAdminCaps.
    G2ProductInfo_VideoEncoder(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem, const G2String& name);
    G2ProductInfo_VideoEncoder(const G2ProductInfo_VideoEncoder& other) = default;
    G2ProductInfo_VideoEncoder& operator=(const G2ProductInfo_VideoEncoder& other) = default;
    ~G2ProductInfo_VideoEncoder() override;

    static const G2RecordLayout& extensionLayout();
    // After either read: applyOemAdminCaps.
    void afterRead();

    // OEM codes 3, 22, 200, 411, 520 and 410 with variant 1: value24 := 2;
    // then value33 0 -> 1 when value24 is 2.
    void applyOemAdminCaps();

    G2ProductInfoCaps::EncodingPerformanceCaps encodingPerformanceCaps;  // 80
};

class G2ProductInfo_MobileDevice : public G2ProductKind<G2ProductInfo_MobileDevice, G2ProductInfo> {
public:
    // The base (8, vendor, 1400000, OEM code, name); code is not used.
    G2ProductInfo_MobileDevice(std::uint32_t vendor, std::uint32_t code, std::uint32_t oem, std::uint32_t platformCode,
                               const G2String& name);
    G2ProductInfo_MobileDevice(const G2ProductInfo_MobileDevice& other) = default;
    G2ProductInfo_MobileDevice& operator=(const G2ProductInfo_MobileDevice& other) = default;
    ~G2ProductInfo_MobileDevice() override;

    static const G2RecordLayout& extensionLayout();

    std::uint32_t platformCode = 0;  // 0 plain streamer, 1000 iOS, 2000 Android
    G2String text41;
    G2String text42;
};

class G2ProductInfo_MobileStreamer : public G2ProductKind<G2ProductInfo_MobileStreamer, G2ProductInfo_MobileDevice> {
public:
    // The mobile-device part, an empty streaming record, then code appended.
    G2ProductInfo_MobileStreamer(std::uint32_t vendor, std::uint32_t code, std::uint32_t oem, std::uint32_t platformCode,
                                 const G2String& name);
    G2ProductInfo_MobileStreamer(std::uint32_t vendor, std::uint32_t code, std::uint32_t oem, const G2String& name);
    G2ProductInfo_MobileStreamer(const G2ProductInfo_MobileStreamer& other) = default;
    G2ProductInfo_MobileStreamer& operator=(const G2ProductInfo_MobileStreamer& other) = default;
    ~G2ProductInfo_MobileStreamer() override;

    static const G2RecordLayout& extensionLayout();

    G2ProductInfoCaps::MobileStreamingCaps mobileStreamingCaps;  // 60
};

class G2ProductInfo_iOSStreamer : public G2ProductInfo_MobileStreamer {
public:
    using G2ProductInfo_MobileStreamer::G2ProductInfo_MobileStreamer;
    G2ProductInfo_iOSStreamer(const G2ProductInfo_iOSStreamer& other) = default;
    G2ProductInfo_iOSStreamer& operator=(const G2ProductInfo_iOSStreamer& other) = default;
    ~G2ProductInfo_iOSStreamer() override;

    std::unique_ptr<G2Object> clone() const override;
};

class G2ProductInfo_AndroidStreamer : public G2ProductInfo_MobileStreamer {
public:
    using G2ProductInfo_MobileStreamer::G2ProductInfo_MobileStreamer;
    G2ProductInfo_AndroidStreamer(const G2ProductInfo_AndroidStreamer& other) = default;
    G2ProductInfo_AndroidStreamer& operator=(const G2ProductInfo_AndroidStreamer& other) = default;
    ~G2ProductInfo_AndroidStreamer() override;

    std::unique_ptr<G2Object> clone() const override;
};

// The product the local proxy's inner server presents: type, vendor, model
// code and OEM code 0, empty name; no records.
class G2ProductInfo_Dummy : public G2ProductInfo {
public:
    G2ProductInfo_Dummy();
    G2ProductInfo_Dummy(const G2ProductInfo_Dummy& other) = default;
    G2ProductInfo_Dummy& operator=(const G2ProductInfo_Dummy& other) = default;
    ~G2ProductInfo_Dummy() override;

    std::unique_ptr<G2Object> clone() const override;
};

}  // namespace Ovix
