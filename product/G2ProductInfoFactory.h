#pragma once
// The product-info factory: a product description arrives as one nested item
// of an archive; createProductInfo reads it once as a plain description,
// lets the sub-factory of its product type pick the catalogue class from the
// model-code list (walked from the last code to the first; the first code the
// sub-factory knows decides), constructs it and reads the item again into it.
//
// Series and models are rows of the family files (product/models), compiled
// in and looked up by type and code (video servers: by the class name of the
// code). A registered creator takes precedence over a row; a video-server
// code whose class is not built yet gets its device kind's class. A registered sub-factory of a whole product type
// replaces the built-in choice.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/text/G2String.h"
#include "product/G2ProductInfo.h"
#include "product/G2VideoServerTable.h"

namespace Ovix {

class G2Archive;

// Reads the nested item under tag at the archive's current level and returns
// the object of the chosen class read from it; null when the tag is absent or
// when the type's sub-factory knows none of the codes, or when there is no
// memory for the object. Archive errors (an item of another type or size)
// pass to the caller.
std::unique_ptr<G2ProductInfo> createProductInfo(G2Archive& archive, std::uint8_t tag);

// The camera count a product's upgrade targets are numbered with: a video
// server's (recorders, cameras, encoders) device camera count, a decoder's
// channel count cut to 8 bits, otherwise (no product included) 0.
std::uint8_t productCameraCount(const G2ProductInfo* product);

// ---- sub-factories by product type (null when no code of the list is known) ----

std::unique_ptr<G2ProductInfo> createVideoServerInfo(std::uint32_t vendor, const std::vector<std::uint32_t>& codes,
                                                     std::uint32_t oem, const G2String& name);              // 2
std::unique_ptr<G2ProductInfo> createDecoderInfo(const std::vector<std::uint32_t>& codes, std::uint32_t oem,
                                                 const G2String& name);                                    // 3
std::unique_ptr<G2ProductInfo> createKeyboardInfo(const std::vector<std::uint32_t>& codes, std::uint32_t oem,
                                                  const G2String& name);                                   // 4
std::unique_ptr<G2ProductInfo> createType5Info(std::uint32_t vendor, const std::vector<std::uint32_t>& codes,
                                               std::uint32_t oem, const G2String& name);                   // 5
std::unique_ptr<G2ProductInfo> createSwitchInfo(std::uint32_t vendor, const std::vector<std::uint32_t>& codes,
                                                std::uint32_t oem, const G2String& name);                  // 7
std::unique_ptr<G2ProductInfo> createMobileInfo(std::uint32_t vendor, const std::vector<std::uint32_t>& codes,
                                                std::uint32_t oem, const G2String& name);                  // 8
std::unique_ptr<G2ProductInfo> createVaDeviceInfo(std::uint32_t vendor, const std::vector<std::uint32_t>& codes,
                                                  std::uint32_t oem, const G2String& name);                // 9
std::unique_ptr<G2ProductInfo> createAlarmDeviceInfo(const std::vector<std::uint32_t>& codes, std::uint32_t oem,
                                                     const G2String& name);                                // 10
std::unique_ptr<G2ProductInfo> createLampDeviceInfo(const std::vector<std::uint32_t>& codes, std::uint32_t oem,
                                                    const G2String& name);                                 // 11
std::unique_ptr<G2ProductInfo> createServiceInfo(const std::vector<std::uint32_t>& codes, std::uint32_t oem,
                                                 const G2String& name);                                    // 10000
std::unique_ptr<G2ProductInfo> createProgramInfo(const std::vector<std::uint32_t>& codes, std::uint32_t oem,
                                                 const G2String& name);                                    // 20000
// Types 100000 to 100005: the type's class whatever the list holds; null for
// another type.
std::unique_ptr<G2ProductInfo> createChannelInfo(std::uint32_t type, const std::vector<std::uint32_t>& codes);

// ---- the registry ---------------------------------------------------------------

// What a model creator gets: the sub-factory's arguments and the code found.
// (Sub-factories without a vendor argument pass vendor 0.)
struct G2ProductModelArgs {
    std::uint32_t vendor = 0;
    std::uint32_t modelCode = 0;
    std::uint32_t oem = 0;
    G2String name;
};
using G2ProductModelCreator = std::unique_ptr<G2ProductInfo> (*)(const G2ProductModelArgs& args);

// A sub-factory of a whole product type: gets the plain description.
using G2ProductTypeFactory = std::unique_ptr<G2ProductInfo> (*)(const G2ProductInfo& plain);

// Registers (or replaces; null removes) the creator of one model code of one
// product type. The code joins the codes that type's sub-factory knows.
// Thread-safe; meant to be called at start-up.
void registerProductModel(std::uint32_t productType, std::uint32_t modelCode, G2ProductModelCreator creator);

// Registers (or replaces; null removes) the sub-factory of a product type;
// createProductInfo calls it in place of the built-in choice.
void registerProductTypeFactory(std::uint32_t productType, G2ProductTypeFactory factory);

}  // namespace Ovix
