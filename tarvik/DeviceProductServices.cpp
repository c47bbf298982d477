#include "tarvik/DeviceProductServices.h"

#include <atomic>

#include "core/G2Archive.h"
#include "core/G2Stream.h"
#include "core/VersionInfo.h"
#include "product/G2ProductInfo.h"

namespace Ovix {

namespace {

// The description as the plain record: every base field, no device kind.
std::unique_ptr<G2ProductInfo> plainProductInfo(G2Archive& archive, std::int32_t tag) {
    if (tag <= 0 || tag > 255) return nullptr;
    auto product = std::make_unique<G2ProductInfo>();
    if (!archive.readObject(static_cast<std::uint8_t>(tag), *product)) return nullptr;
    return product;
}

// No legacy product is known without the catalogue's legacy table.
std::unique_ptr<G2ProductInfo> noLegacyProductInfo(const VersionInfo& /*remoteVersion*/) { return nullptr; }

// A plain description is never remotely accessible ...
const G2ProductInfoCaps::RemoteAccessableCaps* noRemoteAccessableCaps(const G2ProductInfo& /*product*/) {
    return nullptr;
}

// ... nor a video server.
std::int32_t noVideoServerBasicFlag(const G2ProductInfo& /*product*/) { return -1; }

// The status item kept as it came: a memory stream holding an archive whose
// root level carries a copy of the item under its own tag.
std::shared_ptr<G2Object> rawRemoteStatus(G2Archive& archive, std::int32_t tag) {
    if (tag <= 0 || tag > 255) return nullptr;
    const auto t = static_cast<std::uint8_t>(tag);
    if (!archive.hasItem(t)) return nullptr;
    auto stream = std::make_shared<G2MemoryStream>(256, true);
    G2Archive copy;
    copy.attach(*stream, true);
    copy.copyFrom(archive, t, false);
    copy.detach();
    stream->seek(0);
    return stream;
}

const DeviceProductServices kDefaultServices{
    &plainProductInfo, &noLegacyProductInfo, &noRemoteAccessableCaps, &noVideoServerBasicFlag, &rawRemoteStatus,
};

std::atomic<const DeviceProductServices*> g_services{&kDefaultServices};

}  // namespace

const DeviceProductServices& deviceProductServices() { return *g_services.load(std::memory_order_acquire); }

const DeviceProductServices& defaultDeviceProductServices() { return kDefaultServices; }

void setDeviceProductServices(const DeviceProductServices* services) {
    g_services.store(services != nullptr ? services : &kDefaultServices, std::memory_order_release);
}

}  // namespace Ovix
