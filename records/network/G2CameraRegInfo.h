#pragma once
// The table of cameras registered to a recorder, as the client exports it
// from a device and imports it into one. Each entry keeps the camera's
// network information (with its login) enciphered: written into an archive of
// its own, encrypted with AES-256-CBC and stored as one binary item.
//
// The cipher key is a process-wide setting; devices use the default, so only
// a deployment whose devices were given another key changes it.

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

#include "core/record/G2Record.h"
#include "records/network/G2NetworkInfo.h"

namespace Ovix {

class G2CameraRegInfo : public G2Record<G2CameraRegInfo> {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kIvSize = 16;
    using Key = std::array<std::uint8_t, kKeySize>;

    static const G2RecordLayout& recordLayout();

    // The cipher key of the network information (its first kIvSize bytes are
    // the initialisation vector). Set it before tables are read or written.
    static Key cipherKey();
    static void setCipherKey(const Key& key);
    // The key the devices use.
    static Key defaultCipherKey();

    G2NetworkInfo networkInfo;
    std::int32_t number = -1;
    bool flag = false;
    // Set by a read whose network information did not decrypt to an archive
    // (another key, a damaged item); networkInfo then kept its value.
    bool networkInfoLost = false;
};

class G2CameraRegInfoMap : public G2Record<G2CameraRegInfoMap> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint32_t mapNumber = 1;
    std::map<std::int32_t, G2CameraRegInfo> cameras;
    std::uint8_t mapFlag = 0;
};

class G2CameraRegInfoImportResult : public G2Record<G2CameraRegInfoImportResult> {
public:
    // The device's outcome for one imported entry.
    class Result : public G2Record<Result> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint8_t code = 0;
    };

    static const G2RecordLayout& recordLayout();

    std::map<std::int32_t, Result> results;
    G2CameraRegInfoMap map;
};

}  // namespace Ovix
