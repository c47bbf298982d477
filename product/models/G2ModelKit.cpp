// Building the rows of the family files: the kinds, the settings by tag path,
// derivation, blocks, conditions and the read fix-ups.

#include "product/models/G2ModelKit.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/archive/G2Archive.h"
#include "core/record/G2RecordFields.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"

namespace Ovix {

// The family units.
G2ModelFamily modelFamilyS50000();
G2ModelFamily modelFamilyS130000();
G2ModelFamily modelFamilyS650000();
G2ModelFamily modelFamilyS370000();
G2ModelFamily modelFamilyS350000();
// The older recorder line, the video servers and the legacy road.
G2ModelFamily modelFamilyS110000();
G2ModelFamily modelFamilyS120000();
G2ModelFamily modelFamilyS90000();
G2ModelFamily modelFamilyS60000();
G2ModelFamily modelFamilyS190000();
G2ModelFamily modelFamilyS10100();
G2ModelFamily modelFamilyS150000();
G2ModelFamily modelFamilyS20000();

namespace {

using namespace G2ModelText;
using namespace G2RecordKit;
using LayoutFn = const G2RecordLayout& (*)();

const std::vector<G2ModelFamily>& families() {
    static const std::vector<G2ModelFamily> all = {
        modelFamilyS50000(),
        modelFamilyS130000(),
        modelFamilyS350000(),
        modelFamilyS370000(),
        modelFamilyS650000(),
        // The older recorder line, the video servers and the legacy road.
        modelFamilyS110000(),
        modelFamilyS120000(),
        modelFamilyS90000(),
        modelFamilyS60000(),
        modelFamilyS190000(),
        modelFamilyS10100(),
        modelFamilyS150000(),
        modelFamilyS20000(),
    };
    return all;
}

// ---- the object a row builds -------------------------------------------------------------------

class G2KitModelBase {
public:
    virtual ~G2KitModelBase() = default;
    G2ModelRowRef ref;

protected:
    explicit G2KitModelBase(G2ModelRowRef r) : ref(r) {}
    G2KitModelBase(const G2KitModelBase&) = default;
    G2KitModelBase& operator=(const G2KitModelBase&) = default;
    void runFixups(G2ProductInfo& self) const;
};

template <class Kind>
class G2KitModel final : public Kind, public G2KitModelBase {
public:
    template <class... A>
    explicit G2KitModel(G2ModelRowRef r, A&&... kindArgs) : Kind(std::forward<A>(kindArgs)...), G2KitModelBase(r) {}

    std::unique_ptr<G2Object> clone() const override { return std::make_unique<G2KitModel>(*this); }
    void readExtension(G2Archive& archive) override {
        Kind::readExtension(archive);
        runFixups(*this);
    }
    void readRawExtension(G2Stream& stream) override {
        Kind::readRawExtension(stream);
        runFixups(*this);
    }
};

const Row* rowAt(const G2ModelFamily& f, std::int16_t i) {
    return i >= 0 && static_cast<std::size_t>(i) < f.rows.size() ? &f.rows[static_cast<std::size_t>(i)] : nullptr;
}

// The series levels a row builds on, base first (a model's series and the
// series it is built on; a series derived by "as X except" is one level).
std::vector<const Row*> seriesChain(const G2ModelFamily& f, const Row& row) {
    std::vector<const Row*> chain;
    const Row* s = row.type == RowType::kModel ? rowAt(f, row.parent) : &row;
    while (s != nullptr && chain.size() < 8) {
        chain.push_back(s);
        s = s->derive == Derive::kOn ? rowAt(f, s->parent) : nullptr;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

void G2KitModelBase::runFixups(G2ProductInfo& self) const {
    for (const Row* level : seriesChain(*ref.family, *ref.row)) {
        if (!level->fixup) continue;
        if (G2ModelFixup fix = modelReadFixup(level->name)) fix(self);
    }
}

// ---- applying settings ------------------------------------------------------------------------

struct Context {
    const G2ModelFamily& family;
    G2ProductInfo& product;
    std::span<const LayoutFn> levels;
    const G2ModelArgs& args;
    std::uint32_t modelCode;  // the code the level's constructor is given
    std::int64_t parameter;   // a block's
    std::vector<G2ModelRefusal>* refused;
    bool ok = true;

    void refuse(const Setting& s) {
        ok = false;
        if (refused != nullptr) refused->push_back({family.file, s.line});
    }
    std::int64_t value(std::size_t i) const {
        const Value& v = family.values[i];
        return v.parameter ? parameter : v.number;
    }
};

bool inList(const Context& c, const Setting& s, std::int64_t v) {
    for (std::uint16_t i = 0; i < s.whenCount; ++i) {
        if (c.value(s.whenFirst + i) == v) return true;
    }
    return false;
}

bool holds(const Context& c, const Setting& s) {
    switch (s.when) {
        case When::kAlways: return true;
        case When::kModelIn: return inList(c, s, c.modelCode);
        case When::kModelNotIn: return !inList(c, s, c.modelCode);
        case When::kOemIn: return inList(c, s, c.args.oem);
        case When::kOemNotIn: return !inList(c, s, c.args.oem);
        case When::kVariantIs: return c.product.oemVariant == c.value(s.whenFirst);
        case When::kDescIs: return c.args.descriptor[s.whenArg & 3] == c.value(s.whenFirst);
        case When::kArgSet: return (c.args.bytes[s.whenArg % 6] & 0xFF) != 0;
        case When::kArgClear: return (c.args.bytes[s.whenArg % 6] & 0xFF) == 0;
    }
    return false;
}

// The record that holds the setting's field, its layout and the field's tag.
struct Target {
    G2Object* record = nullptr;
    const G2RecordLayout* layout = nullptr;
    std::uint8_t tag = 0;
};

Target resolve(const Context& c, const Setting& s) {
    if (s.depth < 2) return {};
    G2Object* record = nullptr;
    const G2RecordLayout* layout = nullptr;
    for (LayoutFn level : c.levels) {
        const G2RecordField* f = fieldByTag(level(), s.path[0]);
        if (f != nullptr && f->kind == G2RecordField::kRecord && f->layout != nullptr) {
            record = static_cast<G2Object*>(f->at(c.product));
            layout = &f->layout();
            break;
        }
    }
    for (std::uint8_t i = 1; record != nullptr && i + 1 < s.depth; ++i) {
        const G2RecordField* f = fieldByTag(*layout, s.path[i]);
        if (f == nullptr || f->kind != G2RecordField::kRecord || f->layout == nullptr) return {};
        record = static_cast<G2Object*>(f->at(*record));
        layout = &f->layout();
    }
    if (record == nullptr) return {};
    return {record, layout, s.path[s.depth - 1]};
}

// A scalar store; a BOOL field takes 1 for any value other than 0.
bool store(const Target& t, std::int64_t v) {
    const G2RecordField* f = fieldByTag(*t.layout, t.tag);
    if (f == nullptr || f->kind != G2RecordField::kScalar) return false;
    if (f->wire == G2Archive::BOOL) v = v != 0 ? 1 : 0;
    return setScalar(*t.record, *t.layout, t.tag, v);
}

bool addItems(const Context& c, const Setting& s, const Target& t) {
    bool ok = true;
    for (std::uint16_t i = 0; i < s.count; ++i) {
        switch (s.items) {
            case ItemKind::kNumber: ok = insertNumber(*t.record, *t.layout, t.tag, c.value(s.first + i)) && ok; break;
            case ItemKind::kResolution: {
                const std::pair<std::uint8_t, std::int64_t> wh[] = {{1, c.value(s.first + 2 * i)},
                                                                     {2, c.value(s.first + 2 * i + 1)}};
                ok = insertRecord(*t.record, *t.layout, t.tag, wh, 2) && ok;
                break;
            }
            case ItemKind::kCodec: {
                const std::int64_t second = c.value(s.first + 2 * i + 1);
                const std::pair<std::uint8_t, std::int64_t> codec[] = {{1, c.value(s.first + 2 * i)}, {3, second}};
                ok = insertRecord(*t.record, *t.layout, t.tag, codec, second >= 0 ? 2 : 1) && ok;
                break;
            }
        }
    }
    return ok;
}

bool removeItems(const Context& c, const Setting& s, const Target& t) {
    bool ok = true;
    for (std::uint16_t i = 0; i < s.count; ++i) {
        if (s.items == ItemKind::kNumber) {
            ok = eraseNumber(*t.record, *t.layout, t.tag, c.value(s.first + i)) && ok;
        } else if (s.items == ItemKind::kCodec && t.tag == 1) {
            const std::int32_t id = static_cast<std::int32_t>(c.value(s.first + 2 * i));
            if (auto* v = dynamic_cast<G2ProductInfoCaps::VideoCodecInfo*>(t.record)) {
                std::erase_if(v->codecs, [id](const auto& codec) { return codec.id == id; });
            } else if (auto* a = dynamic_cast<G2ProductInfoCaps::AudioCodecInfo*>(t.record)) {
                std::erase_if(a->codecs, [id](const auto& codec) { return codec.id == id; });
            } else {
                ok = false;
            }
        } else {
            ok = false;
        }
    }
    return ok;
}

bool presetOf(G2ProductInfo_IpCamera& camera, std::int64_t n) {
    using C = G2ProductInfo_IpCamera;
    static constexpr std::pair<int, void (C::*)()> kPresets[] = {
        {2, &C::applyEncodingPreset2},   {3, &C::applyEncodingPreset3},   {4, &C::applyEncodingPreset4},
        {11, &C::applyEncodingPreset11}, {12, &C::applyEncodingPreset12}, {13, &C::applyEncodingPreset13},
        {14, &C::applyEncodingPreset14}, {21, &C::applyEncodingPreset21}, {31, &C::applyEncodingPreset31},
        {32, &C::applyEncodingPreset32}, {33, &C::applyEncodingPreset33}, {34, &C::applyEncodingPreset34},
        {35, &C::applyEncodingPreset35}, {36, &C::applyEncodingPreset36}, {37, &C::applyEncodingPreset37},
        {38, &C::applyEncodingPreset38}, {39, &C::applyEncodingPreset39}, {42, &C::applyEncodingPreset42},
    };
    for (const auto& [code, apply] : kPresets) {
        if (code == n) {
            (camera.*apply)();
            return true;
        }
    }
    return false;
}

template <class R>
R* recordOfType(Context& c) {
    for (LayoutFn level : c.levels) {
        const G2RecordLayout& layout = level();
        for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
            const G2RecordField& f = layout.fields[i];
            if (f.kind == G2RecordField::kRecord && f.layout == &R::recordLayout) {
                return static_cast<R*>(static_cast<G2Object*>(f.at(c.product)));
            }
        }
    }
    return nullptr;
}

void applyList(Context& c, std::span<const Setting> list);

bool applyStep(Context& c, const Setting& s) {
    switch (static_cast<Step>(s.arg)) {
        case Step::kEncodingPreset: {
            auto* camera = dynamic_cast<G2ProductInfo_IpCamera*>(&c.product);
            return camera != nullptr && presetOf(*camera, c.value(s.first));
        }
        case Step::kOemAdjust: {
            auto* admin = recordOfType<G2ProductInfoCaps::RemoteAdminCaps>(c);
            if (admin == nullptr) return false;
            adjustRemoteAdminCapsForOem(c.args.oem, c.product.oemVariant, *admin);
            return true;
        }
        case Step::kExpandMask: {
            auto* remote = recordOfType<G2ProductInfoCaps::RemoteAccessCaps>(c);
            if (remote == nullptr) return false;
            remote->expandMask();
            return true;
        }
        case Step::kNone: break;
    }
    return false;
}

bool applyOne(Context& c, const Setting& s) {
    if (!holds(c, s)) return true;
    switch (s.op) {
        case Op::kStep: return applyStep(c, s);
        case Op::kUse: {
            const Row* block = rowAt(c.family, static_cast<std::int16_t>(c.family.values[s.first].number));
            if (block == nullptr || block->type != RowType::kBlock) return false;
            const std::int64_t saved = c.parameter;
            if (s.count > 1) c.parameter = c.value(s.first + 1);
            applyList(c, c.family.settings.subspan(block->first, block->count));
            c.parameter = saved;
            return true;
        }
        case Op::kUnset: return true;
        default: break;
    }
    if (s.depth == 1) {
        if (s.path[0] == 6 && s.op == Op::kSet) {
            c.product.oemVariant = static_cast<std::uint16_t>(c.value(s.first));
            return true;
        }
        return false;
    }
    const Target t = resolve(c, s);
    if (t.record == nullptr) return false;
    switch (s.op) {
        case Op::kSet: return store(t, c.value(s.first));
        case Op::kFill: return clearField(*t.record, *t.layout, t.tag) && addItems(c, s, t);
        case Op::kAdd: return addItems(c, s, t);
        case Op::kRemove: return removeItems(c, s, t);
        case Op::kClear: return clearField(*t.record, *t.layout, t.tag);
        case Op::kBitSet:
        case Op::kBitClear: {
            const std::optional<std::int64_t> now = scalar(*t.record, *t.layout, t.tag);
            if (!now) return false;
            const std::int64_t bit = std::int64_t{1} << s.arg;
            return setScalar(*t.record, *t.layout, t.tag, s.op == Op::kBitSet ? (*now | bit) : (*now & ~bit));
        }
        case Op::kDescriptor: return store(t, c.args.descriptor[s.arg & 3]);
        case Op::kByte: return store(t, c.args.bytes[s.arg % 6] & 0xFF);
        case Op::kFallback: {
            auto* admin = dynamic_cast<G2ProductInfoCaps::RemoteAdminCaps*>(t.record);
            if (admin == nullptr) return false;
            admin->fallback15 = static_cast<std::uint8_t>(c.value(s.first));
            return true;
        }
        default: return false;
    }
}

void applyList(Context& c, std::span<const Setting> list) {
    for (const Setting& s : list) {
        if (!applyOne(c, s)) c.refuse(s);
    }
}

// A series derived by "as X except": X's settings, where every field the
// series names takes the series' rows in place of all of X's rows for it
// (unset: none), and fields X does not name go to their tag place.
std::vector<Setting> settingsOf(const G2ModelFamily& f, const Row& row);

std::vector<Setting> derivedSettings(const G2ModelFamily& f, const Row& series) {
    const Row* base = rowAt(f, series.parent);
    std::span<const Setting> own = f.settings.subspan(series.first, series.count);
    std::vector<Setting> result;
    if (base == nullptr) return {own.begin(), own.end()};
    const std::vector<Setting> inherited = settingsOf(f, *base);
    auto named = [&](const Setting& s) {
        return s.depth != 0 && std::any_of(own.begin(), own.end(), [&](const Setting& o) { return o.samePath(s); });
    };
    auto emitOwn = [&](const Setting& at) {
        for (const Setting& o : own) {
            if (o.samePath(at) && o.op != Op::kUnset) result.push_back(o);
        }
    };
    std::vector<bool> placed(own.size(), false);
    auto mark = [&](const Setting& at) {
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (own[i].samePath(at)) placed[i] = true;
        }
    };
    for (const Setting& b : inherited) {
        // New fields that come before b by tag path.
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (!placed[i] && own[i].depth != 0 && own[i].pathBefore(b) &&
                std::none_of(inherited.begin(), inherited.end(), [&](const Setting& x) { return x.samePath(own[i]); })) {
                emitOwn(own[i]);
                mark(own[i]);
            }
        }
        if (named(b)) {
            bool first = true;
            for (std::size_t i = 0; i < own.size(); ++i) {
                if (own[i].samePath(b) && placed[i]) first = false;
            }
            if (first) {
                emitOwn(b);
                mark(b);
            }
        } else {
            result.push_back(b);
        }
    }
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (!placed[i] && own[i].op != Op::kUnset) result.push_back(own[i]);
    }
    return result;
}

std::vector<Setting> settingsOf(const G2ModelFamily& f, const Row& row) {
    if (row.type == RowType::kSeries && row.derive == Derive::kExcept) return derivedSettings(f, row);
    std::vector<Setting> result;
    if (row.type == RowType::kSeries && row.derive == Derive::kThen) {
        if (const Row* base = rowAt(f, row.parent)) result = settingsOf(f, *base);
    }
    result.insert(result.end(), f.settings.begin() + row.first, f.settings.begin() + row.first + row.count);
    return result;
}

// ---- the kinds -------------------------------------------------------------------------------------

using RA = G2ProductInfo_RemoteAccessable;
using VS = G2ProductInfo_VideoServer;
constexpr LayoutFn kServerLevels[] = {&RA::extensionLayout, &VS::extensionLayout};
constexpr LayoutFn kHybridLevels[] = {&RA::extensionLayout, &VS::extensionLayout,
                                      &G2ProductInfo_HybridDVR::extensionLayout};
constexpr LayoutFn kCameraLevels[] = {&RA::extensionLayout, &VS::extensionLayout,
                                      &G2ProductInfo_IpCamera::extensionLayout};
constexpr LayoutFn kEncoderLevels[] = {&RA::extensionLayout, &VS::extensionLayout,
                                       &G2ProductInfo_VideoEncoder::extensionLayout};

std::span<const LayoutFn> levelsOf(Kind kind) {
    switch (kind) {
        case Kind::kDVR:
        case Kind::kVideoServer:
        case Kind::kDesktopCamera: return kServerLevels;
        case Kind::kHybridDVR:
        case Kind::kNVR: return kHybridLevels;
        case Kind::kIpCamera: return kCameraLevels;
        case Kind::kVideoEncoder: return kEncoderLevels;
        case Kind::kNone: break;
    }
    return {};
}

std::unique_ptr<G2ProductInfo> makeKind(G2ModelRowRef ref, Kind kind, std::uint32_t vendor, std::uint32_t seriesCode,
                                        std::uint16_t variant, const G2ModelArgs& a) {
    switch (kind) {
        case Kind::kDVR: return std::make_unique<G2KitModel<G2ProductInfo_DVR>>(ref, vendor, seriesCode, a.oem, a.name);
        case Kind::kHybridDVR:
            return std::make_unique<G2KitModel<G2ProductInfo_HybridDVR>>(ref, vendor, seriesCode, a.oem, a.name);
        case Kind::kNVR:
            return std::make_unique<G2KitModel<G2ProductInfo_NVR>>(ref, vendor, seriesCode, a.oem, variant, a.name);
        case Kind::kIpCamera:
            return std::make_unique<G2KitModel<G2ProductInfo_IpCamera>>(ref, vendor, seriesCode, a.oem, variant, a.name,
                                                                        a.descriptor);
        case Kind::kVideoEncoder:
            return std::make_unique<G2KitModel<G2ProductInfo_VideoEncoder>>(ref, vendor, seriesCode, a.oem, a.name);
        case Kind::kVideoServer:
        case Kind::kDesktopCamera:
            return std::make_unique<G2KitModel<G2ProductInfo_VideoServer>>(ref, vendor, seriesCode, a.oem, a.name);
        case Kind::kNone: break;
    }
    return nullptr;
}

}  // namespace

std::span<const G2ModelFamily> modelFamilies() { return families(); }

G2ModelRowRef findModelDesignation(std::string_view designation) {
    for (const G2ModelFamily& f : families()) {
        for (const Row& r : f.rows) {
            if (r.type != RowType::kBlock && r.name == designation) return {&f, &r};
        }
    }
    return {};
}

std::unique_ptr<G2ProductInfo> buildModel(std::string_view designation, const G2ModelArgs& args,
                                          std::vector<G2ModelRefusal>* refused) {
    const G2ModelRowRef ref = findModelDesignation(designation);
    return ref ? buildModel(*ref.family, designation, args, refused) : nullptr;
}

std::unique_ptr<G2ProductInfo> buildModel(const G2ModelFamily& family, std::string_view designation,
                                          const G2ModelArgs& received, std::vector<G2ModelRefusal>* refused) {
    G2ModelRowRef ref;
    for (const Row& r : family.rows) {
        if (r.type != RowType::kBlock && r.name == designation) ref = {&family, &r};
    }
    if (!ref) return nullptr;
    const G2ModelFamily& f = *ref.family;
    const Row& row = *ref.row;
    G2ModelArgs args = received;
    for (std::uint8_t i = 0; i < row.takesCount && i < args.ints.count; ++i) {
        args.bytes[row.takesOrder[i]] = static_cast<std::uint8_t>(args.ints.values[i]);
    }
    if (row.sub) args.bytes[static_cast<int>(Arg::kSub)] = 1;
    const std::vector<const Row*> chain = seriesChain(f, row);
    if (chain.empty()) return nullptr;
    // Bytes that a level passes down as constants (its own constructor does
    // not take them).
    auto pass = [&args](const Row& level) {
        for (std::size_t a = 0; a < args.bytes.size(); ++a) {
            if ((level.passes & (1u << a)) != 0) args.bytes[a] = level.passed[a];
        }
    };
    for (const Row* level : chain) pass(*level);
    if (row.type == RowType::kModel) pass(row);
    const std::uint16_t variant =
        row.variant >= 0 ? static_cast<std::uint16_t>(row.variant) : received.oemVariant;
    // A series with a short constructor, built as itself without a model
    // code, runs only its base's constructor (given its code), with the
    // maker's vendor.
    const bool shortBuild = row.type == RowType::kSeries && row.shortForm && args.modelCode == 0;
    std::unique_ptr<G2ProductInfo> product =
        makeKind(ref, row.kind, shortBuild ? 1 : row.vendor, chain.front()->code, variant, args);
    if (product == nullptr) return nullptr;
    const std::uint32_t leafCode =
        row.type == RowType::kModel ? row.code : (args.modelCode != 0 ? args.modelCode : row.code);
    const bool sub = (row.takes & (1u << static_cast<int>(Arg::kSub))) != 0 &&
                     (args.bytes[static_cast<int>(Arg::kSub)] & 0xFF) != 0;
    Context c{f, *product, levelsOf(row.kind), args, 0, 0, refused};
    const std::size_t levels = shortBuild ? chain.size() - 1 : chain.size();
    for (std::size_t i = 0; i < levels; ++i) {
        // Each series level is given the next level's code (the last: the model code).
        const std::uint32_t given = i + 1 < chain.size() ? chain[i + 1]->code : leafCode;
        if (i + 1 == chain.size() && sub) product->addModelCode(chain[i]->code + 1000);
        // The desktop camera's own constructor (OEM code, name) appends nothing.
        const bool kindItself = row.kind == Kind::kDesktopCamera && row.type == RowType::kSeries && args.modelCode == 0;
        if (!kindItself) product->addModelCode(given);
        c.modelCode = given;
        applyList(c, settingsOf(f, *chain[i]));
    }
    if (row.type == RowType::kModel) {
        c.modelCode = row.code;
        applyList(c, f.settings.subspan(row.first, row.count));
    }
    return c.ok ? std::move(product) : nullptr;
}

G2String modelDesignation(const G2ProductInfo& product) {
    if (const auto* kit = dynamic_cast<const G2KitModelBase*>(&product)) {
        return G2String(std::string(kit->ref.row->name).c_str());
    }
    if (const G2ModelRow* row = modelRowOf(product)) return G2String(row->name);
    return G2String();
}

}  // namespace Ovix
