// libFuzzer target: arbitrary bytes as the value file of a registry key.
// Each input replaces the file of key "K"; its values are listed and read by
// name, then one is set (which reads the file and writes it again whole) and
// the values listed again. A damaged file may only raise RegistryError.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "platform/com/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Ovix::Com::Registry;
    using Ovix::Com::RegistryError;
    static const std::string dir = [] {
        const std::string d = OvixFuzz::privateFolder() + "/registry";
        ::mkdir(d.c_str(), 0700);
        ::mkdir((d + "/K").c_str(), 0700);
        return d;
    }();
    if (size > Registry::kMaxValuesFileBytes + 16) return 0;
    if (!OvixFuzz::writeWhole(dir + "/K/.values", data, size)) return 0;
    try {
        Registry registry(dir);
        for (const auto& [name, value] : registry.values("K")) {
            registry.value("K", name);
        }
        registry.getString("K");
        registry.getDword("K", "a");
        registry.setDword("K", "fuzz", 7);
        registry.values("K");
        registry.deleteValue("K", "fuzz");
    } catch (const RegistryError&) {
    }
    return 0;
}
