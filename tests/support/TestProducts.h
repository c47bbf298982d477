#pragma once
// Stand-ins for the product catalogue's remotely accessible and video-server
// kinds, and a product-services table that builds and recognises them, so
// that tests can steer the client's login choice. Their archive form is the
// base description plus the remote-access capabilities under extension tag
// 40 and, for the video server, its basic flag (BOOL) under tag 60.

#include <cstdint>
#include <memory>

#include "product/G2ProductInfo.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "tarvik/DeviceProductServices.h"

namespace OvixTest {

class TestRemoteProduct : public Ovix::G2ProductInfo {
public:
    // Product type 5 (remotely accessible).
    TestRemoteProduct();
    std::unique_ptr<Ovix::G2Object> clone() const override;
    void writeExtension(Ovix::G2Archive& archive) const override;
    void readExtension(Ovix::G2Archive& archive) override;

    Ovix::G2ProductInfoCaps::RemoteAccessableCaps caps;
};

class TestVideoServerProduct : public TestRemoteProduct {
public:
    // Product type 2.
    TestVideoServerProduct();
    std::unique_ptr<Ovix::G2Object> clone() const override;
    void writeExtension(Ovix::G2Archive& archive) const override;
    void readExtension(Ovix::G2Archive& archive) override;

    bool basicFlag1 = false;
};

// Builds product type 2 as TestVideoServerProduct, 5 as TestRemoteProduct,
// anything else as the plain description; the legacy product of legacy type
// 18 is a TestVideoServerProduct with the OEM code of the version.
const Ovix::DeviceProductServices& testProductServices();

// Installs testProductServices for its lifetime.
class ScopedTestProducts {
public:
    ScopedTestProducts() { Ovix::setDeviceProductServices(&testProductServices()); }
    ~ScopedTestProducts() { Ovix::setDeviceProductServices(nullptr); }
    ScopedTestProducts(const ScopedTestProducts&) = delete;
    ScopedTestProducts& operator=(const ScopedTestProducts&) = delete;
};

}  // namespace OvixTest
