#include "tarvik/DeviceProductServices.h"

#include <atomic>

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/record/VersionInfo.h"
#include "product/G2ProductInfo.h"
#include "product/G2LegacyProductFactory.h"
#include "product/G2ProductInfoFactory.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "records/status/G2RemoteStatus.h"

namespace Ovix {

namespace {

// The description as the plain record: every base field, no device kind.
std::unique_ptr<G2ProductInfo> plainProductInfo(G2Archive& archive, std::int32_t tag) {
    if (tag <= 0 || tag > 255) return nullptr;
    auto product = std::make_unique<G2ProductInfo>();
    if (!archive.readObject(static_cast<std::uint8_t>(tag), *product)) return nullptr;
    return product;
}

// A plain description is never remotely accessible ...
const G2ProductInfoCaps::RemoteAccessableCaps* noRemoteAccessableCaps(const G2ProductInfo& /*product*/) {
    return nullptr;
}

// ... nor a video server.
std::int32_t noVideoServerBasicFlag(const G2ProductInfo& /*product*/) { return -1; }

// The catalogue's factory: the class the product type and model codes name.
std::unique_ptr<G2ProductInfo> catalogueProductInfo(G2Archive& archive, std::int32_t tag) {
    if (tag <= 0 || tag > 255) return nullptr;
    return createProductInfo(archive, static_cast<std::uint8_t>(tag));
}

// Plain descriptions: no legacy device has a description of its own.
std::unique_ptr<G2ProductInfo> noLegacyProductInfo(const VersionInfo& /*remoteVersion*/) { return nullptr; }

const G2ProductInfoCaps::RemoteAccessableCaps* catalogueRemoteAccessableCaps(const G2ProductInfo& product) {
    const auto* remote = dynamic_cast<const G2ProductInfo_RemoteAccessable*>(&product);
    return remote != nullptr ? &remote->remoteAccessableCaps : nullptr;
}

std::int32_t catalogueVideoServerBasicFlag(const G2ProductInfo& product) {
    const auto* server = dynamic_cast<const G2ProductInfo_VideoServer*>(&product);
    if (server == nullptr) return -1;
    return server->basicInfo.flag1 ? 1 : 0;
}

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

// The status record the device kind names.
std::shared_ptr<G2Object> catalogueRemoteStatus(G2Archive& archive, std::int32_t tag) {
    if (tag <= 0 || tag > 255) return nullptr;
    return G2RemoteStatus::createFromArchive(archive, static_cast<std::uint8_t>(tag));
}

// Plain descriptions and raw status items.
const DeviceProductServices kPlainServices{
    &plainProductInfo, &noLegacyProductInfo, &noRemoteAccessableCaps, &noVideoServerBasicFlag, &rawRemoteStatus,
};

// The product catalogue's classes.
const DeviceProductServices kCatalogueServices{
    &catalogueProductInfo, &createLegacyProductInfo, &catalogueRemoteAccessableCaps, &catalogueVideoServerBasicFlag,
    &catalogueRemoteStatus,
};

// The library's own table.
const DeviceProductServices& kDefaultServices = kCatalogueServices;

std::atomic<const DeviceProductServices*> g_services{&kDefaultServices};

}  // namespace

const DeviceProductServices& deviceProductServices() { return *g_services.load(std::memory_order_acquire); }

const DeviceProductServices& defaultDeviceProductServices() { return kDefaultServices; }

const DeviceProductServices& catalogueDeviceProductServices() { return kCatalogueServices; }

const DeviceProductServices& plainDeviceProductServices() { return kPlainServices; }

void setDeviceProductServices(const DeviceProductServices* services) {
    g_services.store(services != nullptr ? services : &kDefaultServices, std::memory_order_release);
}

}  // namespace Ovix
