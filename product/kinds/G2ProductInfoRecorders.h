#pragma once
// The recorder kinds: DVR (generic model code 1000), hybrid recorder (2000),
// which adds the hybrid records under extension tags 80 and 81, and network
// recorder (3000), a hybrid recorder with another post-read default. Every
// read runs, in order: the video-server records and fix-up, the kind's
// applyReadDefaults, then (hybrid line) tags 80 and 81.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/record/G2Record.h"
#include "product/kinds/G2ProductInfoVideoServer.h"

namespace Ovix {

class G2ProductInfo_DVR : public G2ProductInfo_VideoServer {
public:
    // Video server (vendor, 1000, OEM code, name), then the series code.
    G2ProductInfo_DVR(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem, const G2String& name);
    G2ProductInfo_DVR(const G2ProductInfo_DVR& other) = default;
    G2ProductInfo_DVR& operator=(const G2ProductInfo_DVR& other) = default;
    ~G2ProductInfo_DVR() override;

    std::unique_ptr<G2Object> clone() const override;

    void readExtension(G2Archive& archive) override;
    void readRawExtension(G2Stream& stream) override;

    // After each read: value35 of the remote-administration caps 0 -> 2.
    virtual void applyReadDefaults();
};

class G2ProductInfo_HybridDVR : public G2ProductKind<G2ProductInfo_HybridDVR, G2ProductInfo_DVR> {
public:
    // Twelve one-byte fields, all 0 after construction and when absent.
    class HybridDeviceCaps : public G2Record<HybridDeviceCaps> {
    public:
        static const G2RecordLayout& recordLayout();

        bool flag11 = false;
        std::uint8_t value1 = 0;
        std::uint8_t value2 = 0;  // a count the status of some models sizes a list by
        std::uint8_t value5 = 0, value6 = 0, value7 = 0, value3 = 0, value4 = 0;
        std::uint8_t value8 = 0, value9 = 0, value10 = 0, value12 = 0;
    };

    // A byte sequence (order and repetitions kept).
    class HybridRelayCaps : public G2Record<HybridRelayCaps> {
    public:
        static const G2RecordLayout& recordLayout();

        std::vector<std::uint8_t> list1;
    };

    // DVR (vendor, 2000, OEM code, name), then the series code; flag2 of the
    // basic information set.
    G2ProductInfo_HybridDVR(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem, const G2String& name);
    G2ProductInfo_HybridDVR(const G2ProductInfo_HybridDVR& other) = default;
    G2ProductInfo_HybridDVR& operator=(const G2ProductInfo_HybridDVR& other) = default;
    ~G2ProductInfo_HybridDVR() override;

    static const G2RecordLayout& extensionLayout();

    HybridDeviceCaps hybridDeviceCaps;
    HybridRelayCaps hybridRelayCaps;
};

class G2ProductInfo_NVR : public G2ProductInfo_HybridDVR {
public:
    // Hybrid recorder (vendor, 3000, OEM code, name), then the series code;
    // oemVariant set.
    G2ProductInfo_NVR(std::uint32_t vendor, std::uint32_t seriesCode, std::uint32_t oem, std::uint16_t oemVariant,
                      const G2String& name);
    G2ProductInfo_NVR(const G2ProductInfo_NVR& other) = default;
    G2ProductInfo_NVR& operator=(const G2ProductInfo_NVR& other) = default;
    ~G2ProductInfo_NVR() override;

    std::unique_ptr<G2Object> clone() const override;

    // A network recorder keeps value35 as received.
    void applyReadDefaults() override;
};

}  // namespace Ovix
