#pragma once
// What the client session needs of the product catalogue and of the device
// status records, gathered in one table: reading the product description and
// the device status of a hello reply, the description of a legacy device that
// sends none, and the two run-time class tests that steer the login.
//
// The table in force is the library's own unless a program (or a test)
// installs another one before any session runs.

#include <cstdint>
#include <memory>

namespace Ovix {

class G2Archive;
class G2Object;
class G2ProductInfo;
class VersionInfo;

namespace G2ProductInfoCaps {
class RemoteAccessableCaps;
}

struct DeviceProductServices {
    // The product description stored as a nested object under tag, as the
    // class its product type names; null when the archive has no item there.
    // Archive errors pass to the caller.
    std::unique_ptr<G2ProductInfo> (*createProductInfo)(G2Archive& archive, std::int32_t tag);
    // The product description of a device that sent none, built from its
    // version record; null when the version names no known product.
    std::unique_ptr<G2ProductInfo> (*createLegacyProductInfo)(const VersionInfo& remoteVersion);
    // The remote-access capabilities of a remotely accessible product (they
    // decide the login request); null for any other product.
    const G2ProductInfoCaps::RemoteAccessableCaps* (*remoteAccessableCaps)(const G2ProductInfo& product);
    // For a video server: its basic information's flag of tag 1 (0 or 1);
    // -1 for any other product.
    std::int32_t (*videoServerBasicFlag)(const G2ProductInfo& product);
    // The device status stored under tag; null when absent. Archive errors
    // pass to the caller.
    std::shared_ptr<G2Object> (*createRemoteStatus)(G2Archive& archive, std::int32_t tag);
};

// The table in force.
const DeviceProductServices& deviceProductServices();
// The library's own table: the product catalogue's.
const DeviceProductServices& defaultDeviceProductServices();
// The table of the product catalogue: its factory builds the class the
// product type and model codes name, the remotely accessible and
// video-server kinds steer the login, and the status item becomes the
// status record of the device's kind.
const DeviceProductServices& catalogueDeviceProductServices();
// Every description read as a plain G2ProductInfo (no device kind, so every
// login is the legacy one) and the status item kept as it came.
const DeviceProductServices& plainDeviceProductServices();
// Installs a table (it must outlive its use); null restores the library's
// own. Meant for start-up and tests, before sessions run.
void setDeviceProductServices(const DeviceProductServices* services);

}  // namespace Ovix
