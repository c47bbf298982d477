#pragma once
// Series and models of the catalogue as data. A model row names its product
// type and code, its parent row (or, for a root, the code its kind's
// constructor takes), the kind class that holds its records, and capability
// settings written as "record, tag, value":
//   - asBase: what its constructor sets when a subclass builds on it (the
//     constructor that takes a model code),
//   - asLeaf: what it sets when it is the class built,
//   - afterRead: what it does after every read (archive and raw form).
// Building a row builds its kind once, appends the codes from the root to the
// row (each level after its parent's), applies the asBase settings from the
// root down to the parent, then the row's own asLeaf settings. The object is a
// G2ProductModel of the kind: it knows its row, so it keeps its class on
// clone and runs the afterRead settings of every level after its kind's own
// read.
//
// The rows are one sorted constant table (G2ProductModels.cpp), compiled in
// and looked up by product type and code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "product/G2ProductInfo.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/models/G2ModelArgs.h"

namespace Ovix {

// What a setting does to the field of its record with its tag.
enum class G2ProfileOp : std::uint8_t {
    kSet,             // scalar := value
    kSetRange,        // scalars of tags tag..lastTag := value
    kSetIfZero,       // scalar := value when it is 0 (false)
    kInsert,          // number collection: add value
    kInsertAll,       // number collection: add every code of codes
    kErase,           // number collection: remove value
    kClear,           // collection emptied
    kAddEntry,        // record collection: a new element with its tag 1 = value (and elementTag = elementValue)
    kFromDescriptor,  // scalar := byte `value` of the model descriptor
    kFallback15,      // remote administration: the value that stands for an absent tag 15
    kOemAdjust,       // remote administration: adjustRemoteAdminCapsForOem with the OEM code and variant
    kInclude,         // the settings of `include`, in their order
};

// When a setting applies.
enum class G2ProfileWhen : std::uint8_t {
    kAlways,
    kOemIs,       // the OEM code the object is built with is whenValue
    kLastCodeIs,  // the last code of the model-code list is whenValue (after-read settings)
};

struct G2ProfileSetting {
    const G2RecordLayout& (*record)() = nullptr;  // the record of the kind, by its class's layout
    std::uint8_t tag = 0;
    G2ProfileOp op = G2ProfileOp::kSet;
    std::int64_t value = 0;
    std::uint8_t lastTag = 0;       // kSetRange
    std::uint8_t elementTag = 0;    // kAddEntry
    std::int64_t elementValue = 0;  // kAddEntry
    std::span<const std::int32_t> codes;           // kInsertAll
    std::span<const G2ProfileSetting> include;     // kInclude
    G2ProfileWhen when = G2ProfileWhen::kAlways;
    std::uint32_t whenValue = 0;

    constexpr G2ProfileSetting onlyForOem(std::uint32_t oem) const {
        G2ProfileSetting s = *this;
        s.when = G2ProfileWhen::kOemIs;
        s.whenValue = oem;
        return s;
    }
    constexpr G2ProfileSetting whenLastCodeIs(std::uint32_t code) const {
        G2ProfileSetting s = *this;
        s.when = G2ProfileWhen::kLastCodeIs;
        s.whenValue = code;
        return s;
    }
};

using G2ProfileSettings = std::span<const G2ProfileSetting>;

// The classes a row's object is made of (the kinds and the service families).
enum class G2ModelKind : std::uint8_t {
    kVideoDecoder,       // type 3
    kKeyboard,           // type 4
    kType5,              // type 5 (G2ProductInfo_S8000)
    kSwitch,             // type 7
    kVADevice,           // type 9
    kAlarmDevice,        // type 10
    kLampDevice,         // type 11
    kService,            // type 10000, no records of its own
    kMonitoringService,  // type 10000
    kAdminService,       // type 10000
    kRecordingService,   // type 10000
    kProgram,            // type 20000: a plain product (vendor 1)
    kChannel,            // types 100000 to 100005: a plain product (vendor 0, code 0)
};

struct G2ModelRow {
    std::uint32_t type;
    std::uint32_t code;
    std::uint32_t parent;    // the parent row's code (same type); 0: a root
    std::uint32_t kindCode;  // roots: the code the kind's constructor takes
    G2ModelKind kind;
    bool factoryBuilds;      // the type's sub-factory builds this row for its code
    const char16_t* name;    // the class name
    G2ProfileSettings asBase;
    G2ProfileSettings asLeaf;
    G2ProfileSettings afterRead;
};

// Every row, sorted by type and code.
std::span<const G2ModelRow> modelRows();
// The row of a type and code; null when there is none.
const G2ModelRow* findModelRow(std::uint32_t type, std::uint32_t code);
// The row that the type's sub-factory builds for a received code (aliases
// included); null when the sub-factory does not know the code.
const G2ModelRow* factoryModelRow(std::uint32_t type, std::uint32_t code);
// Builds the row's object; null when its chain is broken (a parent missing).
std::unique_ptr<G2ProductInfo> createModel(const G2ModelRow& row, const G2ModelArgs& args);
// The row an object was built from; null for an object built otherwise.
const G2ModelRow* modelRowOf(const G2ProductInfo& product);
// The extension layouts of a kind, base level first.
using G2ModelLevel = const G2RecordLayout& (*)();
std::span<const G2ModelLevel> modelKindLevels(G2ModelKind kind);
// The record of a product of that kind whose class has the layout record;
// null when the kind has none.
G2Object* modelRecord(G2ProductInfo& product, G2ModelKind kind, G2ModelLevel record);

// What every model object shares, whatever its kind.
class G2ModelledProduct {
public:
    virtual ~G2ModelledProduct() = default;
    const G2ModelRow& modelRow() const { return *row_; }

protected:
    explicit G2ModelledProduct(const G2ModelRow& row) : row_(&row) {}
    G2ModelledProduct(const G2ModelledProduct&) = default;
    G2ModelledProduct& operator=(const G2ModelledProduct&) = default;
    // The afterRead settings of the row's chain, root first.
    void runAfterRead(G2ProductInfo& self) const;

private:
    const G2ModelRow* row_;
};

// A row's object: its kind with the row. Instantiated for every kind in
// G2ProductModels.cpp only.
template <class Kind>
class G2ProductModel final : public Kind, public G2ModelledProduct {
public:
    template <class... A>
    explicit G2ProductModel(const G2ModelRow& row, A&&... kindArgs)
        : Kind(std::forward<A>(kindArgs)...), G2ModelledProduct(row) {}

    std::unique_ptr<G2Object> clone() const override;
    void readExtension(G2Archive& archive) override;
    void readRawExtension(G2Stream& stream) override;
};

}  // namespace Ovix
