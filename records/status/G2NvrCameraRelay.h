#pragma once
// The envelope in which a client and a recorder pass a message for a device
// behind the recorder: the relay type selects the payload it carries, or, for
// types without a payload record, a block of bytes. The archiver turns one
// envelope into the bytes of a binary archive for sending.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/io/G2Stream.h"
#include "core/record/G2Record.h"

namespace Ovix {

class DeviceStatusInfo;
class G2DeviceControl;
class G2DeviceControlResult;
class G2DeviceControlStatus;
class G2DeviceControlStatusRequest;
class G2NetworkInfo;
class G2ProductInfo;
namespace LegacySetup {
class LegacySetupSection;
class OstraSetupRelayUpgrade;
}  // namespace LegacySetup

// The configuration objects of relay types 0 to 3 belong to the configuration
// library, which sits above the records and installs their maker: relayType 0
// a category, 1 and 2 a configuration set for the product (may be null), 3 a
// modification result. Without a maker (or when it gives null) their items
// are skipped.
using G2RelayConfigurationMaker = std::unique_ptr<G2Object> (*)(std::uint16_t relayType, const G2ProductInfo* product);
void setRelayConfigurationMaker(G2RelayConfigurationMaker maker);
G2RelayConfigurationMaker relayConfigurationMaker();

class G2NvrCameraRelay : public G2Record<G2NvrCameraRelay> {
public:
    static const G2RecordLayout& recordLayout();

    G2NvrCameraRelay();
    ~G2NvrCameraRelay() override;
    G2NvrCameraRelay(const G2NvrCameraRelay&);
    G2NvrCameraRelay& operator=(const G2NvrCameraRelay&);

    std::uint16_t relayType = 0;
    std::int32_t headerValue = -1;
    std::uint32_t headerWord = 0;
    std::shared_ptr<G2Object> category;
    std::shared_ptr<G2Object> configurationSet;
    std::shared_ptr<G2Object> modifyResult;
    std::shared_ptr<DeviceStatusInfo> deviceStatusInfo;
    std::shared_ptr<LegacySetup::OstraSetupRelayUpgrade> relayUpgrade;
    std::shared_ptr<LegacySetup::LegacySetupSection> setupSection;
    std::shared_ptr<G2ProductInfo> productInfo;
    std::shared_ptr<G2NetworkInfo> networkInfo;
    std::shared_ptr<G2DeviceControlStatusRequest> statusRequest;
    std::shared_ptr<G2DeviceControlStatus> controlStatus;
    std::shared_ptr<G2DeviceControl> control;
    std::shared_ptr<G2DeviceControlResult> controlResult;
    std::vector<std::uint8_t> rawData;
};

class G2NvrCameraRelayArchiver : public G2Object {
public:
    explicit G2NvrCameraRelayArchiver(const G2NvrCameraRelay& relay);
    G2NvrCameraRelayArchiver(const G2NvrCameraRelayArchiver&) = delete;
    G2NvrCameraRelayArchiver& operator=(const G2NvrCameraRelayArchiver&) = delete;

    // The complete archive; valid while the archiver lives.
    const std::uint8_t* data() const { return stream_.buffer(); }
    std::uint32_t size() const { return stream_.size(); }

private:
    G2MemoryStream stream_;
};

}  // namespace Ovix
