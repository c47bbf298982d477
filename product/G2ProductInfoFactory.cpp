// The product-info factory, its sub-factories, the catalogue's video-server
// codes by device kind and the registry of model classes.

#include "product/G2ProductInfoFactory.h"

#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "core/archive/G2Archive.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "product/G2VideoServerTable.h"
#include "product/models/G2ModelKit.h"

namespace Ovix {

namespace {

using Codes = std::vector<std::uint32_t>;

// ---- the registry ----------------------------------------------------------------------

struct Registry {
    std::mutex mutex;
    std::map<std::pair<std::uint32_t, std::uint32_t>, G2ProductModelCreator> models;
    std::map<std::uint32_t, G2ProductTypeFactory> types;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

G2ProductModelCreator registeredModel(std::uint32_t type, std::uint32_t code) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.models.find({type, code});
    return it == r.models.end() ? nullptr : it->second;
}

G2ProductTypeFactory registeredType(std::uint32_t type) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.types.find(type);
    return it == r.types.end() ? nullptr : it->second;
}

// ---- the walk --------------------------------------------------------------------------

// Builds the object for one code the built-in part of a sub-factory knows
// (null: it does not know the code).
using BuiltIn = std::unique_ptr<G2ProductInfo> (*)(const G2ProductModelArgs& args);

std::unique_ptr<G2ProductInfo> noKind(const G2ProductModelArgs&) { return nullptr; }

// From the last code to the first: a registered creator, a row of the model
// table or a built-in code decides (a code that occurs twice counts at its
// last position).
std::unique_ptr<G2ProductInfo> walk(std::uint32_t type, std::uint32_t vendor, const Codes& codes, std::uint32_t oem,
                                    const G2String& name, BuiltIn builtIn = &noKind) {
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        G2ProductModelArgs args;
        args.vendor = vendor;
        args.modelCode = *it;
        args.oem = oem;
        args.name = name;
        if (G2ProductModelCreator creator = registeredModel(type, *it)) return creator(args);
        if (const G2ModelRowRef row = factoryModel(type, *it)) {
            G2ModelArgs modelArgs;
            modelArgs.oem = oem;
            modelArgs.name = name;
            return buildModel(row, modelArgs);
        }
        if (std::unique_ptr<G2ProductInfo> made = builtIn(args)) return made;
    }
    return nullptr;
}

// The video-server table's class of a code (its device kind until the class
// is built).
std::unique_ptr<G2ProductInfo> videoServerModel(const G2ProductModelArgs& a) {
    return createVideoServerModel(a.modelCode, a.vendor, a.oem, a.name);
}

// The kinds that some sub-factories build for a code of their own (their
// series and models are rows of the family files).
std::unique_ptr<G2ProductInfo> type5Kind(const G2ProductModelArgs& a) {
    if (a.modelCode != 8000) return nullptr;
    return std::make_unique<G2ProductInfo_S8000>(a.vendor, 8000, a.oem, a.name);
}

std::unique_ptr<G2ProductInfo> switchKind(const G2ProductModelArgs& a) {
    if (a.modelCode != 7000) return nullptr;
    return std::make_unique<G2ProductInfo_Switch>(a.vendor, 7000, a.oem, a.name);
}

std::unique_ptr<G2ProductInfo> mobileKind(const G2ProductModelArgs& a) {
    switch (a.modelCode) {
        case 1400000: return std::make_unique<G2ProductInfo_MobileStreamer>(a.vendor, 1400000, a.oem, a.name);
        case 1401000: return std::make_unique<G2ProductInfo_iOSStreamer>(1, 1401000, a.oem, 1000, a.name);
        case 1402000: return std::make_unique<G2ProductInfo_AndroidStreamer>(1, 1402000, a.oem, 2000, a.name);
        default: return nullptr;
    }
}

std::unique_ptr<G2ProductInfo> vaDeviceKind(const G2ProductModelArgs& a) {
    if (a.modelCode != 9000) return nullptr;
    return std::make_unique<G2ProductInfo_VADevice>(a.vendor, 9000, a.oem, 0, a.name);
}

std::unique_ptr<G2ProductInfo> chooseClass(const G2ProductInfo& plain) {
    if (G2ProductTypeFactory factory = registeredType(plain.type)) return factory(plain);
    const Codes& codes = plain.modelCodes;
    switch (plain.type) {
        case 2: return createVideoServerInfo(plain.vendor, codes, plain.oem, plain.name);
        case 3: return createDecoderInfo(codes, plain.oem, plain.name);
        case 4: return createKeyboardInfo(codes, plain.oem, plain.name);
        case 5: return createType5Info(plain.vendor, codes, plain.oem, plain.name);
        case 7: return createSwitchInfo(plain.vendor, codes, plain.oem, plain.name);
        case 8: return createMobileInfo(plain.vendor, codes, plain.oem, plain.name);
        case 9: return createVaDeviceInfo(plain.vendor, codes, plain.oem, plain.name);
        case 10: return createAlarmDeviceInfo(codes, plain.oem, plain.name);
        case 11: return createLampDeviceInfo(codes, plain.oem, plain.name);
        case 10000: return createServiceInfo(codes, plain.oem, plain.name);
        case 20000: return createProgramInfo(codes, plain.oem, plain.name);
        case 100000: case 100001: case 100002: case 100003: case 100004: case 100005:
            return createChannelInfo(plain.type, codes);
        default:
            // Other types: a plain copy.
            return std::make_unique<G2ProductInfo>(plain);
    }
}

}  // namespace

std::unique_ptr<G2ProductInfo> createProductInfo(G2Archive& archive, std::uint8_t tag) {
    G2ProductInfo plain;
    if (!archive.readObject(tag, plain)) return nullptr;
    std::unique_ptr<G2ProductInfo> product;
    try {
        product = chooseClass(plain);
    } catch (const std::bad_alloc&) {
        // No memory for the object: no object, as for a type nobody knows.
        return nullptr;
    }
    if (product) archive.readObject(tag, *product);
    return product;
}

std::unique_ptr<G2ProductInfo> createVideoServerInfo(std::uint32_t vendor, const Codes& codes, std::uint32_t oem,
                                                     const G2String& name) {
    return walk(2, vendor, codes, oem, name, &videoServerModel);
}

std::unique_ptr<G2ProductInfo> createDecoderInfo(const Codes& codes, std::uint32_t oem, const G2String& name) {
    return walk(3, 0, codes, oem, name);
}

std::unique_ptr<G2ProductInfo> createKeyboardInfo(const Codes& codes, std::uint32_t oem, const G2String& name) {
    return walk(4, 0, codes, oem, name);
}

std::unique_ptr<G2ProductInfo> createType5Info(std::uint32_t vendor, const Codes& codes, std::uint32_t oem,
                                               const G2String& name) {
    return walk(5, vendor, codes, oem, name, &type5Kind);
}

std::unique_ptr<G2ProductInfo> createSwitchInfo(std::uint32_t vendor, const Codes& codes, std::uint32_t oem,
                                                const G2String& name) {
    return walk(7, vendor, codes, oem, name, &switchKind);
}

std::unique_ptr<G2ProductInfo> createMobileInfo(std::uint32_t vendor, const Codes& codes, std::uint32_t oem,
                                                const G2String& name) {
    return walk(8, vendor, codes, oem, name, &mobileKind);
}

std::unique_ptr<G2ProductInfo> createVaDeviceInfo(std::uint32_t vendor, const Codes& codes, std::uint32_t oem,
                                                  const G2String& name) {
    return walk(9, vendor, codes, oem, name, &vaDeviceKind);
}

std::unique_ptr<G2ProductInfo> createAlarmDeviceInfo(const Codes& codes, std::uint32_t oem, const G2String& name) {
    return walk(10, 0, codes, oem, name);
}

std::unique_ptr<G2ProductInfo> createLampDeviceInfo(const Codes& codes, std::uint32_t oem, const G2String& name) {
    return walk(11, 0, codes, oem, name);
}

std::unique_ptr<G2ProductInfo> createServiceInfo(const Codes& codes, std::uint32_t oem, const G2String& name) {
    return walk(10000, 1, codes, oem, name);
}

std::unique_ptr<G2ProductInfo> createProgramInfo(const Codes& codes, std::uint32_t oem, const G2String& name) {
    return walk(20000, 1, codes, oem, name);
}

std::unique_ptr<G2ProductInfo> createChannelInfo(std::uint32_t type, const Codes& /*codes*/) {
    return buildModel(factoryModel(type, 0), G2ModelArgs());
}

void registerProductModel(std::uint32_t productType, std::uint32_t modelCode, G2ProductModelCreator creator) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (creator == nullptr) r.models.erase({productType, modelCode});
    else r.models[{productType, modelCode}] = creator;
}

void registerProductTypeFactory(std::uint32_t productType, G2ProductTypeFactory factory) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (factory == nullptr) r.types.erase(productType);
    else r.types[productType] = factory;
}

std::uint8_t productCameraCount(const G2ProductInfo* product) {
    if (const auto* server = dynamic_cast<const G2ProductInfo_VideoServer*>(product)) {
        return server->deviceCaps.cameraCount;
    }
    if (const auto* decoder = dynamic_cast<const G2ProductInfo_VideoDecoder*>(product)) {
        return static_cast<std::uint8_t>(decoder->functionCaps.channelCount & 0xFFu);
    }
    return 0;
}

}  // namespace Ovix
