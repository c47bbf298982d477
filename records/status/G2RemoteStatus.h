#pragma once
// The snapshot of a remote device's state handed to a client at login: the
// base of one status class per device kind (100 recorder, 200 IP camera, 300
// video-analytics device, 400 alarm device, 500 lamp device). The base holds
// the kind, one status byte, whether the subclasses archive their detailed
// per-channel part, and five texts that the subclasses archive under tags of
// their own.

#include <cstdint>
#include <memory>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2Archive;
class G2ProductInfo;

class G2RemoteStatus : public G2Record<G2RemoteStatus> {
public:
    enum DeviceKind : std::uint32_t {
        kVideoServer = 100,
        kIpCamera = 200,
        kVADevice = 300,
        kAlarmDevice = 400,
        kLampDevice = 500,
    };

    // The base ignores the product; subclasses size their per-channel
    // arrays from it (null: nothing is sized).
    explicit G2RemoteStatus(const G2ProductInfo* product = nullptr);
    G2RemoteStatus(const G2RemoteStatus& other) = default;
    G2RemoteStatus& operator=(const G2RemoteStatus& other) = default;

    static const G2RecordLayout& recordLayout();

    // Reads the nested item under tag as a plain status, builds the class of
    // its device kind (without product information) and reads the item again
    // into it; another kind gives a plain status. Null when the tag is
    // absent; archive errors pass to the caller.
    static std::unique_ptr<G2RemoteStatus> createFromArchive(G2Archive& archive, std::uint8_t tag);

    // Whether the subclasses write their detailed part (not archived).
    static bool detailsIncluded(const G2RemoteStatus& status) { return status.includeDetails != 0; }

    std::uint32_t deviceKind = 0;
    std::uint8_t statusByte = 0;
    std::uint8_t includeDetails = 1;
    G2String softwareVersion;  // the recorder form takes the product's software version
    G2String hardwareVersion;  // ... and its hardware version
    G2String extraText1;
    G2String extraText2;
    G2String extraText3;
};

}  // namespace Ovix
