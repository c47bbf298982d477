#pragma once
// The IP-camera kind (generic model code 4000): the video server with the
// camera, encoding-performance and SD-recording records under extension tags
// 80 to 82, a post-read rule, and the encoding-performance presets that the
// camera series constructors apply by model code.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "core/record/G2Record.h"
#include "product/kinds/G2ProductInfoVideoServer.h"

namespace Ovix {

// The four-byte model descriptor that camera, alarm and lamp constructors
// receive (series and model classes read it; the kinds do not).
using G2ModelDescriptor = std::array<std::uint8_t, 4>;

// Fills the descriptor with 0, 2, 0 and lastByte and returns it.
G2ModelDescriptor& makeModelDescriptor(G2ModelDescriptor& buffer, std::uint8_t lastByte);

class G2ProductInfo_IpCamera : public G2ProductKind<G2ProductInfo_IpCamera, G2ProductInfo_VideoServer> {
public:
    class CameraCaps : public G2Record<CameraCaps> {
    public:
        static const G2RecordLayout& recordLayout();

        bool flag1 = true;  // model constructors set it from byte 3 of the descriptor
        std::uint8_t value2 = 0;  // copied to value1 of the IP-mode caps after every read
        std::uint8_t value3 = 0;
        std::unordered_set<std::uint8_t> list4;
        std::uint8_t value5 = 0;  // 0 becomes 1 after every read
    };

    // Video server (vendor, 4000, OEM code, name), then the series code and
    // oemVariant. The descriptor is for the series and model constructors.
    G2ProductInfo_IpCamera(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem, std::uint16_t oemVariant,
                           const G2String& name, const G2ModelDescriptor& descriptor);
    G2ProductInfo_IpCamera(const G2ProductInfo_IpCamera& other) = default;
    G2ProductInfo_IpCamera& operator=(const G2ProductInfo_IpCamera& other) = default;
    ~G2ProductInfo_IpCamera() override;

    static const G2RecordLayout& extensionLayout();
    // After either read: ipModeCaps.value1 takes cameraCaps.value2, the admin
    // defaults apply, and a cameraCaps.value5 of 0 becomes 1.
    void afterRead();

    // An empty list28 of the remote-administration caps becomes {0, 1, 2}.
    void applyAdminDefaults();

    // The encoding-performance presets: encodingPreset := N; values added to
    // list11 and list12 (nothing removed). Presets 1-4 and 11-14 are ranked
    // families (list11 gets the family up to N, list12 from N up); the others
    // add N to both, 35 also 32 to list11.
    void applyEncodingPreset2();
    void applyEncodingPreset3();
    void applyEncodingPreset4();
    void applyEncodingPreset11();
    void applyEncodingPreset12();
    void applyEncodingPreset13();
    void applyEncodingPreset14();
    void applyEncodingPreset21();
    void applyEncodingPreset31();
    void applyEncodingPreset32();
    void applyEncodingPreset33();
    void applyEncodingPreset34();
    void applyEncodingPreset35();
    void applyEncodingPreset36();
    void applyEncodingPreset37();
    void applyEncodingPreset38();
    void applyEncodingPreset39();
    void applyEncodingPreset42();

    CameraCaps cameraCaps;                                              // 80
    G2ProductInfoCaps::EncodingPerformanceCaps encodingPerformanceCaps; // 81
    G2ProductInfoCaps::SDRecordingCaps sdRecordingCaps;                 // 82

private:
    void applyEncodingPreset(std::uint8_t preset);
};

}  // namespace Ovix
