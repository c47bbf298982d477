// Camera registrations: the enciphered network information of an entry, the
// table and the import result.

#include "records/network/G2CameraRegInfo.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/crypto/G2Crypto.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"
#include "core/text/G2Secret.h"

namespace Ovix {

namespace {

// The key's 32 characters are its 32 bytes.
constexpr char kDeviceKey[] = "A7E2F0C6D4B8E1F3A9C0D2E5B7F4A6C8";
static_assert(sizeof kDeviceKey == G2CameraRegInfo::kKeySize + 1);

std::mutex& keyMutex() {
    static std::mutex mutex;
    return mutex;
}

G2CameraRegInfo::Key& currentKey() {
    static G2CameraRegInfo::Key key = G2CameraRegInfo::defaultCipherKey();
    return key;
}

// The network information in an archive of its own, encrypted; raises when
// the cipher fails (the entry would otherwise go out without its login).
void writeSealed(const G2CameraRegInfo& info, G2Archive& archive) {
    G2MemoryStream plain(512, true);
    {
        G2Archive inner;
        inner.attach(plain, true);
        inner.writeObject(1, info.networkInfo);
    }
    const G2CameraRegInfo::Key key = G2CameraRegInfo::cipherKey();
    const int length = static_cast<int>(plain.size());
    std::vector<std::uint8_t> sealed(plain.size() + 32);
    int sealedLength = 0;
    const int status = aes256CbcEncrypt(sealed.data(), plain.buffer(), length, key.data(), key.data(), &sealedLength);
    wipeBytes(plain.buffer(), plain.size());
    if (status != kCryptoOk) throw G2Exception(G2String(u"G2CameraRegInfo::write()"), kEncryptFailed);
    archive.writeBinary(1, sealed.data(), static_cast<std::uint32_t>(sealedLength));
}

// Decrypts the whole item (a pad is harmless: the inner archive ends before
// it) and reads the network information from it. Anything that does not
// decrypt to an archive leaves networkInfo as it is and marks the entry.
void readSealed(G2CameraRegInfo& info, G2Archive& archive) {
    info.networkInfoLost = false;
    std::uint8_t type = 0;
    std::uint32_t size = 0;
    if (!archive.hasItem(1, &type, &size)) return;
    // Only a BINARY item's size has been checked against the stream (a PATH's
    // is a link): another item raises before anything is sized by it.
    if (type != G2Archive::BINARY) throw G2Exception(G2String(u"G2CameraRegInfo::read()"), G2Archive::kTypeMismatch);
    std::vector<std::uint8_t> sealed(size);
    archive.readBinary(1, sealed.data(), size);
    std::vector<std::uint8_t> plain(size);
    const G2CameraRegInfo::Key key = G2CameraRegInfo::cipherKey();
    int plainLength = 0;
    if (size == 0 || size % 16 != 0 ||
        aes256CbcDecrypt(plain.data(), sealed.data(), static_cast<int>(size), key.data(), key.data(), &plainLength) !=
            kCryptoOk) {
        info.networkInfoLost = true;
        return;
    }
    try {
        G2MemoryStream stream(plain.data(), size, size);
        G2Archive inner;
        inner.attach(stream, false);
        G2NetworkInfo read = info.networkInfo;
        inner.readObject(1, read);
        info.networkInfo = read;
    } catch (const G2Exception&) {
        info.networkInfoLost = true;
    }
    wipeBytes(plain.data(), plain.size());
}

}  // namespace

G2CameraRegInfo::Key G2CameraRegInfo::defaultCipherKey() {
    Key key{};
    std::memcpy(key.data(), kDeviceKey, kKeySize);
    return key;
}

G2CameraRegInfo::Key G2CameraRegInfo::cipherKey() {
    std::lock_guard<std::mutex> lock(keyMutex());
    return currentKey();
}

void G2CameraRegInfo::setCipherKey(const Key& key) {
    std::lock_guard<std::mutex> lock(keyMutex());
    currentKey() = key;
}

const G2RecordLayout& G2CameraRegInfo::recordLayout() {
    using C = G2CameraRegInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        record<&C::networkInfo>(1).memoryOnly(),
        step<&writeSealed, &readSealed>(),
        int32<&C::number>(2),
        boolean<&C::flag>(3).reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2CameraRegInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2CameraRegInfoMap::recordLayout() {
    using C = G2CameraRegInfoMap;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::mapNumber>(1),
        map<&C::cameras>(2, 3).equalCounts().reset(),
        uint8<&C::mapFlag>(4),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2CameraRegInfoMap", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2CameraRegInfoImportResult::Result::recordLayout() {
    using C = Result;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {uint8<&C::code>(1)};
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2CameraRegInfoImportResult::Result", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& G2CameraRegInfoImportResult::recordLayout() {
    using C = G2CameraRegInfoImportResult;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        G2RecordKit::map<&C::results>(1, 2).equalCounts().reset(),
        record<&C::map>(3),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2CameraRegInfoImportResult", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

}  // namespace Ovix
