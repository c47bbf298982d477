#pragma once
// The camera reached through ONVIF: the IP-camera kind with seven capability
// records under extension tags 100 to 106 that carry what the recorder
// reports about the camera (analytics, device, events, imaging, media, PTZ
// and RTSP values), and a correction after every read. The classes of the
// catalogue that build on it add nothing but their codes (model rows).

#include <cstdint>
#include <set>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "product/kinds/G2ProductInfoIpCamera.h"

namespace Ovix {

class G2ProductInfo_ONVIF_NVT : public G2ProductKind<G2ProductInfo_ONVIF_NVT, G2ProductInfo_IpCamera> {
public:
    class OnvifAnalyticsCaps : public G2Record<OnvifAnalyticsCaps> {
    public:
        static const G2RecordLayout& recordLayout();

        G2String text1;
        bool flag2 = false, flag3 = false;
    };

    class OnvifDeviceCaps : public G2Record<OnvifDeviceCaps> {
    public:
        class OnvifNetworkCaps : public G2Record<OnvifNetworkCaps> {
        public:
            static const G2RecordLayout& recordLayout();

            bool flag1 = false, flag2 = false, flag3 = false, flag4 = false, flag5 = false;
        };

        class OnvifSystemCaps : public G2Record<OnvifSystemCaps> {
        public:
            class OnvifVersion : public G2Record<OnvifVersion> {
            public:
                static const G2RecordLayout& recordLayout();

                std::int32_t value1 = 0, value2 = 0;
            };
            // By value1, then value2.
            struct VersionOrder {
                bool operator()(const OnvifVersion& a, const OnvifVersion& b) const {
                    return a.value1 != b.value1 ? a.value1 < b.value1 : a.value2 < b.value2;
                }
            };

            static const G2RecordLayout& recordLayout();

            bool flag1 = false, flag2 = false, flag3 = false, flag4 = false, flag5 = false, flag6 = false;
            std::set<OnvifVersion, VersionOrder> versions;
        };

        class OnvifIoCaps : public G2Record<OnvifIoCaps> {
        public:
            static const G2RecordLayout& recordLayout();

            std::int32_t value1 = 0, value2 = 0;
        };

        class OnvifSecurityCaps : public G2Record<OnvifSecurityCaps> {
        public:
            static const G2RecordLayout& recordLayout();

            bool flag1 = false, flag2 = false, flag3 = false, flag4 = false, flag5 = false, flag6 = false,
                 flag7 = false;
        };

        static const G2RecordLayout& recordLayout();

        G2String text1;
        OnvifNetworkCaps network;
        OnvifSystemCaps system;
        OnvifIoCaps io;
        OnvifSecurityCaps security;
        std::uint8_t value6 = 0, value7 = 0, value8 = 0;
    };

    class OnvifEventCaps : public G2Record<OnvifEventCaps> {
    public:
        static const G2RecordLayout& recordLayout();

        G2String text1;
        bool flag2 = false, flag3 = false, flag4 = false;
        std::vector<G2String> list5;
        bool flag6 = false;
        std::uint8_t value7 = 0;
    };

    class OnvifImagingCaps : public G2Record<OnvifImagingCaps> {
    public:
        static const G2RecordLayout& recordLayout();

        G2String text1;
    };

    class OnvifMediaCaps : public G2Record<OnvifMediaCaps> {
    public:
        class OnvifRealTimeStreamingCaps : public G2Record<OnvifRealTimeStreamingCaps> {
        public:
            static const G2RecordLayout& recordLayout();

            bool flag1 = false, flag2 = false, flag3 = false;
        };

        static const G2RecordLayout& recordLayout();

        G2String text1;
        OnvifRealTimeStreamingCaps streaming;
        std::uint8_t value3 = 3;  // 0 after a read: chosen from the product name
        std::uint8_t value4 = 0;
    };

    class OnvifPtzCaps : public G2Record<OnvifPtzCaps> {
    public:
        static const G2RecordLayout& recordLayout();

        G2String text1;
        bool flag2 = false;
        std::vector<std::int32_t> list3;  // at most 255 in the raw form
    };

    class RtspCaps : public G2Record<RtspCaps> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t value1 = 0, value2 = 0;
    };

    // The IP camera (vendor, code, OEM code, variant 0, name, descriptor 0, 2,
    // 0, 0) with the records at their defaults; no capability value of its own.
    G2ProductInfo_ONVIF_NVT(const G2String& name, std::uint32_t vendor, std::uint32_t code, std::uint32_t oem);
    G2ProductInfo_ONVIF_NVT(const G2ProductInfo_ONVIF_NVT& other) = default;
    G2ProductInfo_ONVIF_NVT& operator=(const G2ProductInfo_ONVIF_NVT& other) = default;
    ~G2ProductInfo_ONVIF_NVT() override;

    static const G2RecordLayout& extensionLayout();
    // After either read: applyReadFixups.
    void afterRead() { applyReadFixups(); }

    // Remote watch value 7 of 0 becomes 1 when search value 2 is 1; a media
    // value 3 of 0 becomes 1 for the product names of one camera line (any
    // letter case), 3 for any other.
    void applyReadFixups();

    OnvifAnalyticsCaps onvifAnalyticsCaps;  // 100
    OnvifDeviceCaps onvifDeviceCaps;        // 101
    OnvifEventCaps onvifEventCaps;          // 102
    OnvifImagingCaps onvifImagingCaps;      // 103
    OnvifMediaCaps onvifMediaCaps;          // 104
    OnvifPtzCaps onvifPtzCaps;              // 105
    RtspCaps rtspCaps;                      // 106
};

}  // namespace Ovix
