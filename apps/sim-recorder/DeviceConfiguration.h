#pragma once
// The recorder's remote setup: one configuration set of its own product,
// read by setup requests and changed by setup changes. The dispatcher's
// workers call in from several connections at once; each call takes the lock
// and hands out a copy.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "config/set/ConfigurationCategory.h"
#include "config/set/ConfigurationModifyResult.h"
#include "config/set/ConfigurationSet.h"
#include "config/set/SetupValidValue.h"

namespace Ovix {

class G2ProductInfo;

namespace Sim {

class DeviceConfiguration {
public:
    // The product is kept by the caller for the life of this object.
    explicit DeviceConfiguration(const G2ProductInfo& product);

    // The set for the categories asked for: a set of the product, read from
    // what the device's own set writes for them.
    std::unique_ptr<ConfigurationSet> read(const ConfigurationCategory& asked);
    // Takes what the change carries for the categories it names; one result
    // (code 0) per category, and the set as it is afterwards.
    ConfigurationModifyResult modify(const ConfigurationSet& change);
    // The valid values of one category (the whole tree when it has none).
    G2SetupValidValue validValues(std::uint8_t key);

private:
    std::unique_ptr<ConfigurationSet> copyOf(const ConfigurationSet& set) const;

    const G2ProductInfo& product_;
    std::mutex mutex_;
    ConfigurationSet set_;
};

}  // namespace Sim
}  // namespace Ovix
