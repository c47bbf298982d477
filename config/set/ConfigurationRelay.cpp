/*
 * Registers, once per process, the maker that turns a camera-relay payload type into an empty
 * configuration object to read into.
 */
#include "config/set/ConfigurationRelay.h"

#include <mutex>

#include "config/set/ConfigurationCategory.h"
#include "config/set/ConfigurationModifyResult.h"
#include "config/set/ConfigurationSet.h"
#include "records/status/G2NvrCameraRelay.h"

namespace Ovix {

namespace {

// 0 gives a category list, 1 and 2 a set for the relayed product, 3 a modification result; any
// other type gives null.
std::unique_ptr<G2Object> makeRelayPayload(std::uint16_t relayType, const G2ProductInfo* product) {
    switch (relayType) {
        case 0: return std::make_unique<ConfigurationCategory>();
        case 1:
        case 2: return std::make_unique<ConfigurationSet>(product, false);
        case 3: return std::make_unique<ConfigurationModifyResult>();
        default: return nullptr;
    }
}

}  // namespace

void installRelayConfigurationMaker() {
    // call_once lets concurrent first callers install the maker only once.
    static std::once_flag once;
    std::call_once(once, [] { setRelayConfigurationMaker(&makeRelayPayload); });
}

}  // namespace Ovix
