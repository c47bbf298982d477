#pragma once
// The video-server table: the 624 model codes of product type 2, each with
// the device kind its class derives from, the class it builds (by the
// catalogue's naming rule), the form of that class's constructor and the
// further arguments the table passes to it.
//
// A model class joins either as a row of the family files (product/models,
// found by its class name) or as a creator registered for its class code in
// the form of its constructor; until one does, a code builds its device
// kind.

#include <cstdint>
#include <memory>
#include <span>

#include "core/text/G2String.h"
#include "product/G2ProductInfo.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/models/G2ModelArgs.h"

namespace Ovix {

// The device kind whose class a video-server model code builds (the kind a
// model or series class derives from).
enum class G2VideoServerKind : std::uint8_t {
    kNone,           // not a code of the video-server table
    kDVR,            // G2ProductInfo_DVR
    kHybridDVR,      // G2ProductInfo_HybridDVR
    kNVR,            // G2ProductInfo_NVR
    kIpCamera,       // G2ProductInfo_IpCamera
    kVideoEncoder,   // G2ProductInfo_VideoEncoder
    kDesktopCamera,  // the desktop-camera class (a video server)
    kVideoServer,    // G2ProductInfo_VideoServer itself
};

// The constructor a row calls, by its arguments after the class.
enum class G2VideoServerForm : std::uint8_t {
    kKind,                                  // the generic kind: vendor, code, OEM code, name (...)
    kOemName,                               // OEM code, name
    kOemNameInts,                           // OEM code, name, the row's integers
    kOemVariantNameInt,                     // OEM code, variant 0, name, the row's integer
    kOemVariantNameDescriptor,              // OEM code, variant 0, name, descriptor (0, 2, 0, byte)
    kOemVariantNameDescriptorResolutions,   // as above, then an empty resolution set
    kName,                                  // name (the class fixes vendor, codes and OEM code)
    kOnvif,                                 // name, vendor 5, the code, the row's OEM code
};

// How the class of a row is named.
enum class G2VideoServerNaming : std::uint8_t {
    kModel,          // G2ProductInfo_M<class code>
    kSeries,         // G2ProductInfo_S<code>
    kHybrid,         // G2ProductInfo_M<code>_Hybrid
    kNoHybrid,       // G2ProductInfo_M<code>_NoHybrid
    kDesktopCamera,  // G2ProductInfo_DesktopCamera
    kVideoAnalysis,  // G2ProductInfo_M<code>_VideoAnalysis
    kOnvif,          // G2ProductInfo_ONVIF_NVT
    kCompatible,     // G2ProductInfo_OvixCOMPATIBLE_CAMERA
    kKind,           // the generic kind's class
};

// Codes first to last (ascending, not overlapping) share everything else.
struct G2VideoServerRow {
    std::uint32_t first;
    std::uint32_t last;
    G2VideoServerKind kind;
    G2VideoServerForm form;
    G2ModelInts ints{};
    std::uint8_t descriptor = 0;  // the descriptor's last byte
    G2VideoServerNaming naming = G2VideoServerNaming::kModel;
    std::uint32_t classCode = 0;  // 0: each code's own class
};

std::span<const G2VideoServerRow> videoServerRows();
// The row of a code; null when the code is not in the table.
const G2VideoServerRow* videoServerRow(std::uint32_t code);
G2VideoServerKind videoServerKindOf(std::uint32_t modelCode);
// The code whose class a code builds (111003 builds the class of 111001).
std::uint32_t videoServerClassCode(std::uint32_t code);
// The class a code builds; empty when the code is not in the table.
G2String videoServerClassName(std::uint32_t code);

// ---- model classes by the form of their constructor ---------------------------------------

using G2OemNameModel = std::unique_ptr<G2ProductInfo> (*)(std::uint32_t oem, const G2String& name);
using G2OemNameIntsModel = std::unique_ptr<G2ProductInfo> (*)(std::uint32_t oem, const G2String& name,
                                                              std::span<const std::int32_t> ints);
using G2OemVariantNameIntModel = std::unique_ptr<G2ProductInfo> (*)(std::uint32_t oem, std::uint16_t variant,
                                                                    const G2String& name, std::int32_t value);
using G2OemVariantNameDescriptorModel = std::unique_ptr<G2ProductInfo> (*)(std::uint32_t oem, std::uint16_t variant,
                                                                           const G2String& name,
                                                                           const G2ModelDescriptor& descriptor);
using G2ResolutionsModel = std::unique_ptr<G2ProductInfo> (*)(
    std::uint32_t oem, std::uint16_t variant, const G2String& name, const G2ModelDescriptor& descriptor,
    G2ProductInfoCaps::EncodingPerformanceCaps::ResolutionSet& resolutions);
using G2NameModel = std::unique_ptr<G2ProductInfo> (*)(const G2String& name);
using G2OnvifModel = std::unique_ptr<G2ProductInfo> (*)(const G2String& name, std::uint32_t vendor,
                                                        std::uint32_t code, std::uint32_t oem);

// Registers (null: removes) the class of a class code. Refused (false) when
// the table's rows of that class call another form; a code outside the table
// (a class that only the legacy table builds) takes the two OEM-code-and-name
// forms. Thread-safe; meant for start-up.
bool registerVideoServerModel(std::uint32_t classCode, G2OemNameModel creator);
bool registerVideoServerModel(std::uint32_t classCode, G2OemNameIntsModel creator);
bool registerVideoServerModel(std::uint32_t classCode, G2OemVariantNameIntModel creator);
bool registerVideoServerModel(std::uint32_t classCode, G2OemVariantNameDescriptorModel creator);
bool registerVideoServerModel(std::uint32_t classCode, G2ResolutionsModel creator);
bool registerVideoServerModel(std::uint32_t classCode, G2NameModel creator);
bool registerVideoServerModel(std::uint32_t classCode, G2OnvifModel creator);
void unregisterVideoServerModel(std::uint32_t classCode);

// Builds the class of a table code with the row's arguments (vendor, OEM
// code and name are the sub-factory's): a registered creator, else the model
// table's row, else the device kind. Null when the code is not in the table.
std::unique_ptr<G2ProductInfo> createVideoServerModel(std::uint32_t code, std::uint32_t vendor, std::uint32_t oem,
                                                      const G2String& name);
// Builds a class by the OEM-code-and-name forms (the legacy factory's): a
// registered creator of that form; null when none is registered.
std::unique_ptr<G2ProductInfo> createOemNameModel(std::uint32_t classCode, std::uint32_t oem, const G2String& name,
                                                  std::span<const std::int32_t> ints);

}  // namespace Ovix
