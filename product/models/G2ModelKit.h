#pragma once
// The catalogue's series and models, as rows of family files
// (product/models/S<code>.models, parsed at compile time, see G2ModelText.h)
// looked up by designation, the class name of the row, or by product type
// and code for the sub-factories.
//
// Building a row: the kind's constructor (vendor, the first series' code or
// the kind code it names, the OEM code the row fixes or the received one, the
// variant the row fixes or the received one, the name and, for cameras, the
// descriptor; a bare series built as itself is that alone), then each level
// appends its code (a series built
// on another series appends its own code, a set sub-series flag appends the
// sub-series code before the model code) and stores its settings, base first;
// the model's settings come last. After every read, in both forms, the kind's
// reader runs, then each level's read section and its read fix-up, base
// series first, the model last.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "product/G2ProductInfo.h"
#include "product/models/G2ModelArgs.h"
#include "product/models/G2ModelText.h"

namespace Ovix {

// A row of a family.
struct G2ModelRowRef {
    const G2ModelFamily* family = nullptr;
    const G2ModelText::Row* row = nullptr;
    explicit operator bool() const { return row != nullptr; }
};

// A setting the engine refused (a field the kind does not hold or that does
// not take the operation), by its data file and line.
struct G2ModelRefusal {
    const char* file;
    std::uint16_t line;
};

std::span<const G2ModelFamily> modelFamilies();
// The row with that designation (series and models; blocks are not rows).
G2ModelRowRef findModelDesignation(std::string_view designation);
// The row the sub-factory of a product type other than 2 builds for a
// received code: a model of that type and code, or a series marked built for
// it; none when the sub-factory does not know the code. (The video-server
// table builds type 2's rows by the class name of the code.)
G2ModelRowRef factoryModel(std::uint32_t type, std::uint32_t code);

// Builds the row with that designation; null when there is none or when one
// of its settings is refused (refused, when given, lists them).
std::unique_ptr<G2ProductInfo> buildModel(std::string_view designation, const G2ModelArgs& args,
                                          std::vector<G2ModelRefusal>* refused = nullptr);

// The same for a row of a family that is not in the catalogue (a family a
// caller parsed itself; it must outlive the objects built from it).
std::unique_ptr<G2ProductInfo> buildModel(const G2ModelFamily& family, std::string_view designation,
                                          const G2ModelArgs& args, std::vector<G2ModelRefusal>* refused = nullptr);
// The same for a row found already.
std::unique_ptr<G2ProductInfo> buildModel(G2ModelRowRef row, const G2ModelArgs& args,
                                          std::vector<G2ModelRefusal>* refused = nullptr);

// The designation of a product built from a row; empty for any other product.
G2String modelDesignation(const G2ProductInfo& product);

// The extension levels of the kind a product was built on, base first
// (empty for a product not built from a row, and for the plain products).
using G2ModelLevel = const G2RecordLayout& (*)();
std::span<const G2ModelLevel> modelLevels(const G2ProductInfo& product);

// The read fix-up of a series (null: none), by its designation.
using G2ModelFixup = void (*)(G2ProductInfo& product);
G2ModelFixup modelReadFixup(std::string_view series);

}  // namespace Ovix
