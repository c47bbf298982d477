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
#include "core/io/G2Stream.h"

namespace Ovix {

class G2ProductInfo;

namespace Sim {

class DeviceConfiguration {
public:
    // The product is kept by the caller for the life of this object.
    explicit DeviceConfiguration(const G2ProductInfo& product);

    // The result code of every category of a refused change.
    static constexpr std::uint8_t kRefused = 1;

    // What a setup change did: the answer, and the body length the answer
    // would have had when the change was refused (0: taken).
    struct Change {
        ConfigurationModifyResult result;
        std::uint32_t refusedLength = 0;
    };

    // The set for the categories asked for: a set of the product, read from
    // what the device's own set writes for them.
    std::unique_ptr<ConfigurationSet> read(const ConfigurationCategory& asked);
    // Takes what the change carries for the categories it names; one result
    // (code 0) per category, and the set as it is afterwards. A change after
    // which this answer, or the answer to a later request for every category
    // id, would have a body longer than maxAnswer is a set the device could
    // not send back: it changes nothing, and every category gets kRefused
    // without a set.
    Change modify(const ConfigurationSet& change, std::uint32_t maxAnswer);
    // The valid values of one category (the whole tree when it has none).
    G2SetupValidValue validValues(std::uint8_t key);

private:
    std::unique_ptr<ConfigurationSet> copyOf(const ConfigurationSet& set) const;
    // Reads the change's bytes over set; the identification stays the device's.
    void apply(const G2MemoryStream& change, ConfigurationSet& set) const;

    const G2ProductInfo& product_;
    std::mutex mutex_;
    ConfigurationSet set_;
};

}  // namespace Sim
}  // namespace Ovix
