#include "support/TestProducts.h"

#include "core/archive/G2Archive.h"
#include "core/record/VersionInfo.h"

namespace OvixTest {

using Ovix::G2Archive;
using Ovix::G2Object;
using Ovix::G2ProductInfo;

TestRemoteProduct::TestRemoteProduct() { type = 5; }

std::unique_ptr<G2Object> TestRemoteProduct::clone() const { return std::make_unique<TestRemoteProduct>(*this); }

void TestRemoteProduct::writeExtension(G2Archive& archive) const {
    G2ProductInfo::writeExtension(archive);
    archive.writeObject(40, caps);
}

void TestRemoteProduct::readExtension(G2Archive& archive) {
    G2ProductInfo::readExtension(archive);
    archive.readObject(40, caps);
}

TestVideoServerProduct::TestVideoServerProduct() { type = 2; }

std::unique_ptr<G2Object> TestVideoServerProduct::clone() const {
    return std::make_unique<TestVideoServerProduct>(*this);
}

void TestVideoServerProduct::writeExtension(G2Archive& archive) const {
    TestRemoteProduct::writeExtension(archive);
    archive.writeBool(60, basicFlag1);
}

void TestVideoServerProduct::readExtension(G2Archive& archive) {
    TestRemoteProduct::readExtension(archive);
    archive.readBool(60, basicFlag1);
}

namespace {

std::unique_ptr<G2ProductInfo> createProduct(G2Archive& archive, std::int32_t tag) {
    const auto t = static_cast<std::uint8_t>(tag);
    G2ProductInfo plain;
    if (!archive.readObject(t, plain)) return nullptr;
    std::unique_ptr<G2ProductInfo> product;
    if (plain.type == 2) {
        product = std::make_unique<TestVideoServerProduct>();
    } else if (plain.type == 5) {
        product = std::make_unique<TestRemoteProduct>();
    } else {
        product = std::make_unique<G2ProductInfo>();
    }
    archive.readObject(t, *product);
    return product;
}

std::unique_ptr<G2ProductInfo> createLegacy(const Ovix::VersionInfo& version) {
    if (version.productType != 18) return nullptr;
    auto product = std::make_unique<TestVideoServerProduct>();
    product->oem = static_cast<std::uint32_t>(version.oemCode);
    return product;
}

const Ovix::G2ProductInfoCaps::RemoteAccessableCaps* capsOf(const G2ProductInfo& product) {
    const auto* remote = dynamic_cast<const TestRemoteProduct*>(&product);
    return remote != nullptr ? &remote->caps : nullptr;
}

std::int32_t basicFlagOf(const G2ProductInfo& product) {
    const auto* server = dynamic_cast<const TestVideoServerProduct*>(&product);
    return server == nullptr ? -1 : (server->basicFlag1 ? 1 : 0);
}

}  // namespace

const Ovix::DeviceProductServices& testProductServices() {
    static const Ovix::DeviceProductServices services{
        &createProduct, &createLegacy, &capsOf, &basicFlagOf,
        Ovix::defaultDeviceProductServices().createRemoteStatus,
    };
    return services;
}

}  // namespace OvixTest
