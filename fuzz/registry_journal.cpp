// libFuzzer target: arbitrary bytes as the journal a registry change left
// when its process was killed. Each input is the journal of a registry that
// holds one key with a value; a reader then finishes the change or refuses
// the journal. A damaged journal may only raise RegistryError (and stays for
// the user to look at); a finished one is gone.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "platform/com/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Ovix::Com::Registry;
    using Ovix::Com::RegistryError;
    static const std::string dir = OvixFuzz::privateFolder() + "/registry";
    if (size > 1 << 20) return 0;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (::mkdir(dir.c_str(), 0700) != 0 || ::mkdir((dir + "/K").c_str(), 0700) != 0) return 0;
    static const char kValues[] = "OVIXREG1\ns\t\tbefore\n";
    if (!OvixFuzz::writeWhole(dir + "/K/.values", reinterpret_cast<const std::uint8_t*>(kValues), sizeof kValues - 1))
        return 0;
    if (!OvixFuzz::writeWhole(dir + "/.journal", data, size)) return 0;
    bool finished = false;
    try {
        Registry registry(dir);
        for (const std::string& key : registry.subKeys("")) registry.values(key);
        registry.getString("K");
        // In a folder that can be written only the journal itself can keep
        // its change from being finished, and such a journal is damaged: it
        // is refused, never read as made.
        if (!registry.unfinishedChange().empty()) std::abort();
        finished = true;
    } catch (const RegistryError&) {
    }
    struct stat st {};
    if (finished && ::lstat((dir + "/.journal").c_str(), &st) == 0) std::abort();
    return 0;
}
