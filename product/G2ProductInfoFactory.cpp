// The product-info factory, its sub-factories, the catalogue's video-server
// codes by device kind and the registry of model classes.

#include "product/G2ProductInfoFactory.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "core/archive/G2Archive.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "product/models/G2ProductModel.h"

namespace Ovix {

namespace {

using Codes = std::vector<std::uint32_t>;
using Kind = G2VideoServerKind;

// ---- the video-server table by kind -------------------------------------------------

struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
    Kind kind;
};

// Ascending, not overlapping. The maker's model and series codes, other
// makers' camera families and the generic kinds, each with the kind class it
// derives from.
constexpr CodeRange kVideoServerCodes[] = {
    {1000, 1000, Kind::kDVR},
    {2000, 2000, Kind::kHybridDVR},
    {3000, 3000, Kind::kNVR},
    {4000, 4000, Kind::kIpCamera},
    {5000, 5000, Kind::kVideoEncoder},
    {10101, 10104, Kind::kDVR},
    {10201, 10202, Kind::kDVR},
    {20001, 20005, Kind::kVideoServer},
    {50001, 50006, Kind::kIpCamera},
    {50011, 50016, Kind::kIpCamera},
    {50021, 50026, Kind::kIpCamera},
    {60001, 60013, Kind::kDVR},
    {60016, 60016, Kind::kDVR},
    {90001, 90003, Kind::kDVR},
    {91001, 91002, Kind::kDVR},
    {91100, 91101, Kind::kDVR},
    {92001, 92002, Kind::kDVR},
    {92101, 92101, Kind::kDVR},
    {93001, 93007, Kind::kDVR},
    {100001, 100003, Kind::kDVR},
    {101001, 101002, Kind::kDVR},
    {102001, 102004, Kind::kHybridDVR},
    {102101, 102102, Kind::kHybridDVR},
    {110001, 110002, Kind::kDVR},
    {111001, 111003, Kind::kDVR},
    {111101, 111101, Kind::kDVR},
    {111201, 111202, Kind::kDVR},
    {111301, 111302, Kind::kDVR},
    {120001, 120004, Kind::kDVR},
    {130001, 130006, Kind::kIpCamera},
    {140001, 140001, Kind::kDVR},
    {150001, 150003, Kind::kDVR},
    {160001, 160002, Kind::kDVR},
    {170001, 170006, Kind::kIpCamera},
    {180001, 180020, Kind::kIpCamera},
    {190001, 190002, Kind::kDVR},
    {200001, 200002, Kind::kDVR},
    {201001, 201001, Kind::kHybridDVR},
    {202002, 202003, Kind::kDVR},
    {203001, 203001, Kind::kDVR},
    {204001, 204001, Kind::kDVR},
    {210001, 210011, Kind::kIpCamera},
    {220001, 220028, Kind::kIpCamera},
    {220030, 220058, Kind::kIpCamera},
    {220060, 220062, Kind::kIpCamera},
    {220066, 220089, Kind::kIpCamera},
    {220091, 220091, Kind::kIpCamera},
    {221001, 221005, Kind::kIpCamera},
    {230001, 230006, Kind::kIpCamera},
    {240001, 240016, Kind::kNVR},
    {240101, 240102, Kind::kNVR},
    {241001, 241003, Kind::kNVR},
    {242001, 242003, Kind::kNVR},
    {242101, 242103, Kind::kNVR},
    {242201, 242201, Kind::kNVR},
    {243001, 243001, Kind::kNVR},
    {250001, 250009, Kind::kDVR},
    {251001, 251002, Kind::kDVR},
    {260001, 260003, Kind::kHybridDVR},
    {261001, 261003, Kind::kDVR},
    {270001, 270004, Kind::kNVR},
    {280001, 280002, Kind::kHybridDVR},
    {280011, 280012, Kind::kHybridDVR},
    {290001, 290002, Kind::kNVR},
    {300001, 300012, Kind::kIpCamera},
    {310001, 310007, Kind::kIpCamera},
    {320001, 320012, Kind::kIpCamera},
    {320014, 320026, Kind::kIpCamera},
    {330001, 330003, Kind::kIpCamera},
    {340001, 340003, Kind::kDVR},
    {350000, 350002, Kind::kDesktopCamera},
    {360001, 360002, Kind::kIpCamera},
    {370001, 370002, Kind::kVideoEncoder},
    {370101, 370101, Kind::kVideoEncoder},
    {380001, 380004, Kind::kNVR},
    {390001, 390001, Kind::kIpCamera},
    {391001, 391001, Kind::kIpCamera},
    {392001, 392001, Kind::kIpCamera},
    {393001, 393005, Kind::kIpCamera},
    {400001, 400002, Kind::kIpCamera},
    {420001, 420004, Kind::kIpCamera},
    {430001, 430001, Kind::kIpCamera},
    {440001, 440004, Kind::kNVR},
    {441001, 441002, Kind::kNVR},
    {450001, 450002, Kind::kDVR},
    {451001, 451002, Kind::kDVR},
    {452001, 452002, Kind::kDVR},
    {453001, 453001, Kind::kDVR},
    {454001, 454001, Kind::kDVR},
    {460001, 460006, Kind::kDVR},
    {461001, 461008, Kind::kDVR},
    {470001, 470001, Kind::kHybridDVR},
    {480001, 480001, Kind::kDVR},
    {490001, 490004, Kind::kIpCamera},
    {500001, 500002, Kind::kIpCamera},
    {510001, 510002, Kind::kDVR},
    {520001, 520001, Kind::kIpCamera},
    {530001, 530003, Kind::kNVR},
    {530101, 530104, Kind::kNVR},
    {530201, 530202, Kind::kNVR},
    {530301, 530303, Kind::kNVR},
    {540001, 540003, Kind::kIpCamera},
    {541001, 541003, Kind::kIpCamera},
    {542001, 542003, Kind::kIpCamera},
    {543001, 543003, Kind::kIpCamera},
    {550001, 550004, Kind::kIpCamera},
    {560001, 560004, Kind::kIpCamera},
    {570001, 570001, Kind::kIpCamera},
    {600001, 600010, Kind::kIpCamera},
    {600012, 600032, Kind::kIpCamera},
    {610001, 610001, Kind::kIpCamera},
    {620001, 620001, Kind::kIpCamera},
    {630001, 630001, Kind::kIpCamera},
    {631001, 631001, Kind::kIpCamera},
    {640001, 640002, Kind::kIpCamera},
    {650001, 650003, Kind::kNVR},
    {660001, 660001, Kind::kIpCamera},
    {670001, 670001, Kind::kIpCamera},
    {680001, 680001, Kind::kIpCamera},
    {680003, 680009, Kind::kIpCamera},
    {681001, 681006, Kind::kIpCamera},
    {690001, 690002, Kind::kIpCamera},
    {700001, 700001, Kind::kIpCamera},
    {701001, 701001, Kind::kIpCamera},
    {710001, 710001, Kind::kIpCamera},
    {720001, 720001, Kind::kIpCamera},
    {740001, 740002, Kind::kIpCamera},
    {750001, 750010, Kind::kIpCamera},
    {760001, 760004, Kind::kIpCamera},
    {761001, 761004, Kind::kIpCamera},
    {770001, 770002, Kind::kIpCamera},
    {771001, 771002, Kind::kIpCamera},
    {780001, 780002, Kind::kIpCamera},
    {790001, 790001, Kind::kIpCamera},
    {810001, 810001, Kind::kIpCamera},
    {820001, 820002, Kind::kIpCamera},
    {821001, 821001, Kind::kIpCamera},
    {840001, 840003, Kind::kNVR},
    {850001, 850001, Kind::kIpCamera},
    {860001, 860002, Kind::kIpCamera},
    {870001, 870002, Kind::kIpCamera},
    {880001, 880004, Kind::kIpCamera},
    {890001, 890003, Kind::kIpCamera},
    {910001, 910005, Kind::kIpCamera},
    {920001, 920002, Kind::kIpCamera},
    // Other makers' cameras and the generic protocol cameras.
    {1000000, 1000000, Kind::kIpCamera},
    {1000002, 1000013, Kind::kIpCamera},
    {1010000, 1010003, Kind::kIpCamera},
    {1020000, 1020002, Kind::kIpCamera},
    {1021001, 1021010, Kind::kIpCamera},
    {1030001, 1030001, Kind::kIpCamera},
    {1031001, 1031002, Kind::kIpCamera},
    {1040000, 1040001, Kind::kVideoServer},
    {1050000, 1050001, Kind::kIpCamera},
    {1060000, 1060001, Kind::kIpCamera},
    {1070000, 1070001, Kind::kIpCamera},
    {1080000, 1080001, Kind::kIpCamera},
    {1090000, 1090001, Kind::kIpCamera},
    {1100000, 1100001, Kind::kIpCamera},
    {1200000, 1200001, Kind::kIpCamera},
    {1300001, 1300001, Kind::kIpCamera},
    {1600001, 1600001, Kind::kIpCamera},
    {1610001, 1610001, Kind::kIpCamera},
    {1700001, 1700001, Kind::kIpCamera},
    {1800001, 1800001, Kind::kIpCamera},
    {1900000, 1900001, Kind::kIpCamera},
    {1910000, 1910001, Kind::kIpCamera},
    {1920001, 1920001, Kind::kIpCamera},
    {2000001, 2000001, Kind::kIpCamera},
};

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
        if (const G2ModelRow* row = factoryModelRow(type, *it)) {
            G2ModelArgs modelArgs;
            modelArgs.oem = oem;
            modelArgs.name = name;
            return createModel(*row, modelArgs);
        }
        if (std::unique_ptr<G2ProductInfo> made = builtIn(args)) return made;
    }
    return nullptr;
}

G2ModelDescriptor descriptorWith(std::uint8_t lastByte) {
    G2ModelDescriptor descriptor{};
    return makeModelDescriptor(descriptor, lastByte);
}

std::unique_ptr<G2ProductInfo> videoServerKind(const G2ProductModelArgs& a) {
    switch (videoServerKindOf(a.modelCode)) {
        case Kind::kDVR: return std::make_unique<G2ProductInfo_DVR>(a.vendor, 1000, a.oem, a.name);
        case Kind::kHybridDVR: return std::make_unique<G2ProductInfo_HybridDVR>(a.vendor, 2000, a.oem, a.name);
        case Kind::kNVR: return std::make_unique<G2ProductInfo_NVR>(a.vendor, 3000, a.oem, 0, a.name);
        case Kind::kIpCamera:
            return std::make_unique<G2ProductInfo_IpCamera>(a.vendor, 4000, a.oem, 0, a.name, descriptorWith(0));
        case Kind::kVideoEncoder: return std::make_unique<G2ProductInfo_VideoEncoder>(a.vendor, 5000, a.oem, a.name);
        case Kind::kDesktopCamera:
        case Kind::kVideoServer: return std::make_unique<G2ProductInfo_VideoServer>(a.vendor, a.modelCode, a.oem, a.name);
        case Kind::kNone: break;
    }
    return nullptr;
}

// The kinds that some sub-factories build for a code of their own (their
// series and models are rows of the model table).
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

G2VideoServerKind videoServerKindOf(std::uint32_t modelCode) {
    const auto end = std::end(kVideoServerCodes);
    const auto it = std::upper_bound(std::begin(kVideoServerCodes), end, modelCode,
                                     [](std::uint32_t code, const CodeRange& r) { return code < r.first; });
    if (it == std::begin(kVideoServerCodes)) return Kind::kNone;
    const CodeRange& r = *std::prev(it);
    return modelCode <= r.last ? r.kind : Kind::kNone;
}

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
    return walk(2, vendor, codes, oem, name, &videoServerKind);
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
    const G2ModelRow* row = factoryModelRow(type, 0);
    return row != nullptr ? createModel(*row, G2ModelArgs()) : nullptr;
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

}  // namespace Ovix
