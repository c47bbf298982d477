// Building the rows of the family files: the kinds, the settings by tag path,
// derivation, blocks, conditions, the read sections and the read fix-ups.

#include "product/models/G2ModelKit.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/archive/G2Archive.h"
#include "core/runtime/G2Assert.h"
#include "core/record/G2RecordFields.h"
#include "product/caps/G2ProductInfoCaps.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoM1000000.h"
#include "product/kinds/G2ProductInfoOnvif.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoServices.h"
#include "product/kinds/G2ProductInfoVideoServer.h"

namespace Ovix {

// The family units.
G2ModelFamily modelFamilyS50000();
G2ModelFamily modelFamilyS130000();
G2ModelFamily modelFamilyS650000();
G2ModelFamily modelFamilyS370000();
G2ModelFamily modelFamilyS350000();
// Network recorders: 840000, 530000, 440000, 380000, 290000, 240000 to 243000.
G2ModelFamily modelFamilyS840000();
G2ModelFamily modelFamilyS530000();
G2ModelFamily modelFamilyS440000();
G2ModelFamily modelFamilyS380000();
G2ModelFamily modelFamilyS290000();
G2ModelFamily modelFamilyS240000();
G2ModelFamily modelFamilyS241000();
G2ModelFamily modelFamilyS243000();
G2ModelFamily modelFamilyS220000();
G2ModelFamily modelFamilyS210000();
G2ModelFamily modelFamilyS180000();
G2ModelFamily modelFamilyS850000();
G2ModelFamily modelFamilyS670000();
G2ModelFamily modelFamilyS430000();
G2ModelFamily modelFamilyS490000();
G2ModelFamily modelFamilyS550000();
G2ModelFamily modelFamilyS750000();
G2ModelFamily modelFamilyS780000();
G2ModelFamily modelFamilyS920000();
G2ModelFamily modelFamilyS770000();
G2ModelFamily modelFamilyS680000();
G2ModelFamily modelFamilyS640000();
// Camera series of the 230000 to 600000 range.
G2ModelFamily modelFamilyS230000();
G2ModelFamily modelFamilyS310000();
G2ModelFamily modelFamilyS320000();
G2ModelFamily modelFamilyS330000();
G2ModelFamily modelFamilyS360000();
G2ModelFamily modelFamilyS390000();
G2ModelFamily modelFamilyS393000();
G2ModelFamily modelFamilyS500000();
G2ModelFamily modelFamilyS600000();
// Other makers' camera families and the cameras reached through ONVIF.
G2ModelFamily modelFamilyS1000000();
G2ModelFamily modelFamilyS1020000();
G2ModelFamily modelFamilyS1050000();
G2ModelFamily modelFamilyOnvif();
// The older recorder line, the video servers and the legacy road.
G2ModelFamily modelFamilyS110000();
G2ModelFamily modelFamilyS120000();
G2ModelFamily modelFamilyS90000();
G2ModelFamily modelFamilyS93000();
G2ModelFamily modelFamilyS111100();
G2ModelFamily modelFamilyS60000();
G2ModelFamily modelFamilyS190000();
G2ModelFamily modelFamilyS10100();
G2ModelFamily modelFamilyS150000();
G2ModelFamily modelFamilyS20000();
G2ModelFamily modelFamilyS260000();
G2ModelFamily modelFamilyS250000();
G2ModelFamily modelFamilyS202000();
G2ModelFamily modelFamilyS100000();
G2ModelFamily modelFamilyS102000();
G2ModelFamily modelFamilyS480000();
// The recorders 510000, 460000, 461000, 450000 to 454000 and the hybrid 470000, 280000.
G2ModelFamily modelFamilyS460000();
G2ModelFamily modelFamilyS340000();
G2ModelFamily modelFamilyS470000();
G2ModelFamily modelFamilyS280000();
// The small device kinds, the services, the client programs and the channels.
G2ModelFamily modelFamilyS70000();
G2ModelFamily modelFamilyS410000();
G2ModelFamily modelFamilyS80000();
G2ModelFamily modelFamilyS8000();
G2ModelFamily modelFamilyS900000();
G2ModelFamily modelFamilyS580000();
G2ModelFamily modelFamilyS830000();
G2ModelFamily modelFamilyS960000();
G2ModelFamily modelFamilyS30000();
G2ModelFamily modelFamilyS40000();
G2ModelFamily modelFamilyChannels();

namespace {

using namespace G2ModelText;
using namespace G2RecordKit;
using LayoutFn = const G2RecordLayout& (*)();

// Builds every family once, on the first call, and keeps the vector for the life of the process.
// The order of this list, not the order of the declarations above, decides which family wins in
// findModelDesignation and factoryModel, since both return the first match they meet.
const std::vector<G2ModelFamily>& families() {
    static const std::vector<G2ModelFamily> all = {
        modelFamilyS50000(),
        modelFamilyS130000(),
        modelFamilyS350000(),
        modelFamilyS370000(),
        modelFamilyS650000(),
        // Network recorders.
        modelFamilyS840000(),
        modelFamilyS530000(),
        modelFamilyS440000(),
        modelFamilyS380000(),
        modelFamilyS290000(),
        modelFamilyS240000(),
        modelFamilyS241000(),
        modelFamilyS243000(),
        modelFamilyS220000(),
        modelFamilyS210000(),
        modelFamilyS180000(),
        modelFamilyS850000(),
        modelFamilyS670000(),
        modelFamilyS430000(),
        modelFamilyS490000(),
        modelFamilyS550000(),
        modelFamilyS750000(),
        modelFamilyS780000(),
        modelFamilyS920000(),
        modelFamilyS770000(),
        modelFamilyS680000(),
        modelFamilyS640000(),
        // Camera series of the 230000 to 600000 range.
        modelFamilyS230000(),
        modelFamilyS310000(),
        modelFamilyS320000(),
        modelFamilyS330000(),
        modelFamilyS360000(),
        modelFamilyS390000(),
        modelFamilyS393000(),
        modelFamilyS500000(),
        modelFamilyS600000(),
        // Other makers' camera families and the cameras reached through ONVIF.
        modelFamilyS1000000(),
        modelFamilyS1020000(),
        modelFamilyS1050000(),
        modelFamilyOnvif(),
        // The older recorder line, the video servers and the legacy road.
        modelFamilyS110000(),
        modelFamilyS120000(),
        modelFamilyS90000(),
        modelFamilyS93000(),
        modelFamilyS111100(),
        modelFamilyS60000(),
        modelFamilyS190000(),
        modelFamilyS10100(),
        modelFamilyS150000(),
        modelFamilyS20000(),
        modelFamilyS260000(),
        modelFamilyS250000(),
        modelFamilyS202000(),
        modelFamilyS100000(),
        modelFamilyS102000(),
        modelFamilyS480000(),
        // The recorders 510000, 460000, 461000, 450000 to 454000 and the hybrid 470000, 280000.
        modelFamilyS460000(),
        modelFamilyS340000(),
        modelFamilyS470000(),
        modelFamilyS280000(),
        // The small device kinds, the services, the client programs and the channels.
        modelFamilyS70000(),
        modelFamilyS410000(),
        modelFamilyS80000(),
        modelFamilyS8000(),
        modelFamilyS900000(),
        modelFamilyS580000(),
        modelFamilyS830000(),
        modelFamilyS960000(),
        modelFamilyS30000(),
        modelFamilyS40000(),
        modelFamilyChannels(),
    };
    return all;
}

// ---- the object a row builds -------------------------------------------------------------------

class G2KitModelBase {
public:
    // The virtual destructor makes this base polymorphic, which the dynamic_cast from a
    // G2ProductInfo in modelDesignation and modelLevels needs in order to find it.
    virtual ~G2KitModelBase() = default;
    // The row this object was built from, with the family that holds it. runReadRules,
    // modelDesignation and modelLevels read it back, so it has to stay valid as long as the object
    // lives; it points into the static families() vector.
    G2ModelRowRef ref;

protected:
    // Only G2KitModel constructs this base, so every object that carries a ref is one that
    // buildModel made.
    explicit G2KitModelBase(G2ModelRowRef r) : ref(r) {}
    // The defaulted copy lets clone copy the ref together with the kind, so a clone keeps the same
    // read rules and designation.
    G2KitModelBase(const G2KitModelBase&) = default;
    G2KitModelBase& operator=(const G2KitModelBase&) = default;
    // After a read: each level's read section and read fix-up.
    void runReadRules(G2ProductInfo& self) const;
};

// Wraps a product kind so that each read from an archive or a stream is followed by the row's read
// sections and read fix-ups. Kind is listed first among the bases, so it is constructed before the
// ref is stored.
template <class Kind>
class G2KitModel final : public Kind, public G2KitModelBase {
public:
    template <class... A>
    explicit G2KitModel(G2ModelRowRef r, A&&... kindArgs) : Kind(std::forward<A>(kindArgs)...), G2KitModelBase(r) {}

    // The copy is again a G2KitModel, so the clone re-runs the same read rules after its own
    // reads.
    std::unique_ptr<G2Object> clone() const override { return std::make_unique<G2KitModel>(*this); }
    // The kind reads its fields first; the read rules then override or adjust what was read.
    // Running them earlier would let the archive's values overwrite them.
    void readExtension(G2Archive& archive) override {
        Kind::readExtension(archive);
        runReadRules(*this);
    }
    // This is the same order as readExtension, for the raw stream form.
    void readRawExtension(G2Stream& stream) override {
        Kind::readRawExtension(stream);
        runReadRules(*this);
    }
};

// Returns null for a negative index, which rows use to mean "no parent", and for any index past
// the end. For example, a parent of -1 gives nullptr, and callers treat that as "no base".
const Row* rowAt(const G2ModelFamily& f, std::int16_t i) {
    return i >= 0 && static_cast<std::size_t>(i) < f.rows.size() ? &f.rows[static_cast<std::size_t>(i)] : nullptr;
}

// The series levels a row builds on, base first (a model's series and the
// series it is built on, which may be a row of another family file; a series
// derived by "as X except" is one level). Empty when a base is missing or of
// another kind.
std::vector<G2ModelRowRef> seriesChain(const G2ModelFamily& f, const Row& row) {
    std::vector<G2ModelRowRef> chain;
    // A model starts at its parent series. Any other row starts at itself, so a series built as
    // itself is the last level of its own chain.
    G2ModelRowRef s{&f, row.type == RowType::kModel ? rowAt(f, row.parent) : &row};
    // The cap of 8 levels ends the walk even if bases refer back to one another in a cycle.
    while (s && chain.size() < 8) {
        // Every level must be one the row's kind may build on. A single mismatch empties the whole
        // chain, and buildModel then returns null.
        if (!buildsOn(row.kind, s.row->kind)) return {};
        chain.push_back(s);
        // Only a level derived "on" another goes on to its base. Derivations by "then" or "except"
        // are resolved inside settingsOf, so they stay a single level here.
        if (s.row->derive != Derive::kOn) break;
        // A base inside the same family is given by row index. Otherwise it is looked up by
        // designation across all families, and the first non-block row with that name must be a
        // series.
        if (s.row->parent >= 0) {
            s.row = rowAt(*s.family, s.row->parent);
        } else {
            s = findModelDesignation(s.row->base);
            if (!s || s.row->type != RowType::kSeries) return {};
        }
    }
    // The walk collects the levels from the leaf toward the base. Reversing the chain puts the
    // base first, which is the order in which constructors and settings run.
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// ---- applying settings ------------------------------------------------------------------------

struct Context {
    // This is the family whose values table a setting's indexes point into. It is switched for
    // each level, because a chain may cross family files.
    const G2ModelFamily* family;  // the level's
    G2ProductInfo& product;
    // The kind's layout functions, from the base class outward. resolve searches them in this
    // order for a setting's first tag.
    std::span<const LayoutFn> levels;
    const G2ModelArgs& args;
    // kModelIn and kModelNotIn conditions compare against this code. It is 0 during read rules.
    std::uint32_t modelCode;  // the code the level's constructor is given
    // This value is scaled into the values marked as parameter values. It is set only while a
    // block used with a second value runs, and it is 0 otherwise.
    std::int64_t parameter;   // a block's
    // This may be null. Refusals then only clear ok.
    std::vector<G2ModelRefusal>* refused;
    // Its name becomes the function text of the unsupported-model check.
    const Row* level = nullptr;  // the row whose settings run
    // Once false, it never turns true again. buildModel then discards the product.
    bool ok = true;

    // Records the family file and the setting's source line, so the caller can see every refused
    // setting and not only the first.
    void refuse(const Setting& s) {
        ok = false;
        if (refused != nullptr) refused->push_back({family->file, s.line});
    }
    // A parameter value is scale × parameter + number. For example, scale 2, number 5 and
    // parameter 3 give 11. A plain value is its number whatever the parameter is.
    std::int64_t value(std::size_t i) const {
        const Value& v = family->values[i];
        return v.parameter ? v.scale * parameter + v.number : v.number;
    }
};

// Compares v against count values starting at first. An empty list never matches, so the "not in"
// conditions hold when the list is empty.
bool inList(const Context& c, const Condition& k, std::int64_t v) {
    for (std::uint16_t i = 0; i < k.count; ++i) {
        if (c.value(k.first + i) == v) return true;
    }
    return false;
}

bool fieldIs(const Context& c, std::uint8_t depth, std::uint16_t first);

// A null list and an empty list both count as "no resolutions given".
bool resolutionsGiven(const Context& c) { return c.args.resolutions != nullptr && !c.args.resolutions->empty(); }

bool holds(const Context& c, const Condition& k) {
    switch (k.when) {
        case When::kAlways: return true;
        case When::kModelIn: return inList(c, k, c.modelCode);
        case When::kModelNotIn: return !inList(c, k, c.modelCode);
        case When::kOemIn: return inList(c, k, c.args.oem);
        case When::kOemNotIn: return !inList(c, k, c.args.oem);
        // Reads the product's current variant, so a setting earlier in the list that sets tag 6
        // changes the outcome here.
        case When::kVariantIs: return c.product.oemVariant == c.value(k.first);
        case When::kVariantIn: return inList(c, k, c.product.oemVariant);
        case When::kVariantNotIn: return !inList(c, k, c.product.oemVariant);
        // The descriptor index is masked to 0–3. The byte conditions below take the index modulo 6
        // and compare only the low 8 bits.
        case When::kDescIs: return c.args.descriptor[k.arg & 3] == c.value(k.first);
        case When::kDescIsNot: return c.args.descriptor[k.arg & 3] != c.value(k.first);
        case When::kVariantIsNot: return c.product.oemVariant != c.value(k.first);
        case When::kArgSet: return (c.args.bytes[k.arg % 6] & 0xFF) != 0;
        case When::kArgClear: return (c.args.bytes[k.arg % 6] & 0xFF) == 0;
        case When::kArgIs: return (c.args.bytes[k.arg % 6] & 0xFF) == c.value(k.first);
        case When::kArgIsNot: return (c.args.bytes[k.arg % 6] & 0xFF) != c.value(k.first);
        // Here arg is the path depth and first indexes the path tags followed by the expected
        // value.
        case When::kFieldIs: return fieldIs(c, k.arg, k.first);
        case When::kResolutionsGiven: return resolutionsGiven(c);
        case When::kResolutionsEmpty: return !resolutionsGiven(c);
        case When::kLastCodeIn:
        case When::kLastCodeNotIn: {
            // A product with no model codes yet counts as "not in", so kLastCodeNotIn holds for
            // it.
            const bool in = !c.product.modelCodes.empty() && inList(c, k, c.product.modelCodes.back());
            return (k.when == When::kLastCodeIn) == in;
        }
    }
    // This is reached only for a When value outside the listed cases.
    return false;
}

// Both the main condition and the also condition must hold; unless then inverts that pair. For
// example, if the main condition holds and also fails, the pair is false, and with unless set the
// setting applies.
bool holds(const Context& c, const Setting& s) {
    const bool both = holds(c, Condition{s.when, s.whenArg, s.whenFirst, s.whenCount}) && holds(c, s.also);
    return s.unless ? !both : both;
}

// The record that holds the setting's field, its layout and the field's tag.
struct Target {
    G2Object* record = nullptr;
    const G2RecordLayout* layout = nullptr;
    std::uint8_t tag = 0;
};

// Walks the setting's tag path. The first tag is looked up in the first level whose layout has a
// record field with that tag, each middle tag steps into a nested record, and the last tag is
// returned unresolved as the field to act on. Paths shorter than 2 get no target, because single
// tags are handled directly in applyOne. For example, path {4, 9, 2} gives record 9 inside record
// 4, tag 2.
Target resolve(const Context& c, const Setting& s) {
    if (s.depth < 2) return {};
    G2Object* record = nullptr;
    const G2RecordLayout* layout = nullptr;
    for (LayoutFn level : c.levels) {
        const G2RecordField* f = fieldByTag(level(), s.path[0]);
        if (f != nullptr && f->kind == G2RecordField::kRecord && f->layout != nullptr) {
            // at gives the nested record's address inside the product object itself, so later
            // stores change the product in place.
            record = static_cast<G2Object*>(f->at(c.product));
            layout = &f->layout();
            break;
        }
    }
    // The loop stops one tag short of depth, leaving the last tag as the field. A missing or
    // non-record middle tag yields no target.
    for (std::uint8_t i = 1; record != nullptr && i + 1 < s.depth; ++i) {
        const G2RecordField* f = fieldByTag(*layout, s.path[i]);
        if (f == nullptr || f->kind != G2RecordField::kRecord || f->layout == nullptr) return {};
        record = static_cast<G2Object*>(f->at(*record));
        layout = &f->layout();
    }
    if (record == nullptr) return {};
    return {record, layout, s.path[s.depth - 1]};
}

// The field the values at first name (depth tags) holds the value after them.
bool fieldIs(const Context& c, std::uint8_t depth, std::uint16_t first) {
    Setting field;
    field.depth = depth < field.path.size() ? depth : 0;
    for (std::uint8_t i = 0; i < field.depth; ++i) field.path[i] = static_cast<std::uint8_t>(c.value(first + i));
    const Target t = resolve(c, field);
    if (t.record == nullptr) return false;
    // If scalar gives no value, the condition is false.
    const std::optional<std::int64_t> now = scalar(*t.record, *t.layout, t.tag);
    return now && *now == c.value(first + field.depth);
}

// A scalar store; a BOOL field takes 1 for any value other than 0.
bool store(const Target& t, std::int64_t v) {
    const G2RecordField* f = fieldByTag(*t.layout, t.tag);
    if (f == nullptr || f->kind != G2RecordField::kScalar) return false;
    if (f->wire == G2Archive::BOOL) v = v != 0 ? 1 : 0;
    return setScalar(*t.record, *t.layout, t.tag, v);
}

// Each number item takes one value. Each resolution or codec item takes two consecutive values, so
// count 2 of resolutions reads four values, such as [640, 480, 1280, 720]. The call is placed
// before the && so that every item is still tried after a failure.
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
                // A negative second value leaves field 3 out and inserts the codec with its id
                // alone.
                ok = insertRecord(*t.record, *t.layout, t.tag, codec, second >= 0 ? 2 : 1) && ok;
                break;
            }
        }
    }
    return ok;
}

// Numbers are erased by value. Codecs can be removed only from tag 1, by id, in a video or audio
// codec info record. Any other item kind or place is refused.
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

// Maps a preset number from the settings to the camera method that applies it. A number missing
// from the table returns false, and the setting is refused.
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
std::vector<Setting> settingsOf(const G2ModelFamily& f, const Row& row);

// The step kind travels in the setting's arg.
bool applyStep(Context& c, const Setting& s) {
    switch (static_cast<Step>(s.arg)) {
        case Step::kEncodingPreset: {
            auto* camera = dynamic_cast<G2ProductInfo_IpCamera*>(&c.product);
            // A preset on a product that is not an IP camera is refused.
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
        case Step::kUnsupportedModel: {
            // A contract check that always fails; the default handler stops
            // the process, a handler that returns lets construction go on.
            const std::string function = c.level != nullptr ? std::string(c.level->name) : std::string();
            G2AssertHandler::handler()(G2String(u"false"), G2String(u"not supported product model"),
                                       G2String(function.c_str()), G2String(c.family->file), s.line);
            return true;
        }
        case Step::kNone: break;
    }
    return false;
}

// A setting whose condition fails counts as applied, so only settings that should run can be
// refused.
bool applyOne(Context& c, const Setting& s) {
    if (!holds(c, s)) return true;
    switch (s.op) {
        case Op::kStep: return applyStep(c, s);
        case Op::kUse: {
            // The first value is a block's row index in the current family. A second value, if
            // present, becomes the parameter while the block's settings run, and the outer
            // parameter is restored afterward, so nested uses each see their own.
            const Row* block = rowAt(*c.family, static_cast<std::int16_t>(c.family->values[s.first].number));
            if (block == nullptr || block->type != RowType::kBlock) return false;
            const std::int64_t saved = c.parameter;
            if (s.count > 1) c.parameter = c.value(s.first + 1);
            applyList(c, settingsOf(*c.family, *block));
            c.parameter = saved;
            return true;
        }
        // An unset only marks a field during derivation, so nothing is done when it is applied.
        case Op::kUnset: return true;
        default: break;
    }
    // The only single-tag setting is a set of tag 6, which writes the OEM variant on the product
    // object. Any other single-tag op is refused.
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
        // A fill replaces the whole list: it clears the field, then adds the items.
        case Op::kFill: return clearField(*t.record, *t.layout, t.tag) && addItems(c, s, t);
        case Op::kAdd: return addItems(c, s, t);
        case Op::kRemove: return removeItems(c, s, t);
        case Op::kClear: return clearField(*t.record, *t.layout, t.tag);
        case Op::kBitSet:
        case Op::kBitClear: {
            const std::optional<std::int64_t> now = scalar(*t.record, *t.layout, t.tag);
            if (!now) return false;
            // The bit number comes from arg. For example, arg 3 gives mask 8, so a set turns 0x1
            // into 0x9 and a clear turns 0x9 back into 0x1.
            const std::int64_t bit = std::int64_t{1} << s.arg;
            return setScalar(*t.record, *t.layout, t.tag, s.op == Op::kBitSet ? (*now | bit) : (*now & ~bit));
        }
        // The descriptor index is masked to 0–3. A byte is taken modulo 6 and reduced to its low 8
        // bits, as in the conditions.
        case Op::kDescriptor: return store(t, c.args.descriptor[s.arg & 3]);
        case Op::kByte: return store(t, c.args.bytes[s.arg % 6] & 0xFF);
        case Op::kResolutions: {
            // Copied first: the argument may be the field itself.
            std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
            if (c.args.resolutions != nullptr) {
                for (const auto& r : *c.args.resolutions) sizes.emplace_back(r.width, r.height);
            }
            // If the caller gave no list, this clear leaves the field empty.
            if (!clearField(*t.record, *t.layout, t.tag)) return false;
            bool ok = true;
            for (const auto& [w, h] : sizes) {
                const std::pair<std::uint8_t, std::int64_t> wh[] = {{1, w}, {2, h}};
                ok = insertRecord(*t.record, *t.layout, t.tag, wh, 2) && ok;
            }
            return ok;
        }
        case Op::kFallback: {
            // Only a remote-admin caps record takes a fallback. The path must resolve to one.
            auto* admin = dynamic_cast<G2ProductInfoCaps::RemoteAdminCaps*>(t.record);
            if (admin == nullptr) return false;
            admin->fallback15 = static_cast<std::uint8_t>(c.value(s.first));
            return true;
        }
        default: return false;
    }
}

// Runs a block's settings whatever their read flag is, unlike applySection.
void applyList(Context& c, std::span<const Setting> list) {
    for (const Setting& s : list) {
        if (!applyOne(c, s)) c.refuse(s);
    }
}

// A row's settings of one section: those the object is built with, or
// those of its read section.
void applySection(Context& c, std::span<const Setting> list, bool read) {
    for (const Setting& s : list) {
        if (s.read == read && !applyOne(c, s)) c.refuse(s);
    }
}

// A series or block derived by "as X except": X's settings, where every
// field the row names takes the row's settings in place of all of X's for it
// (unset: none), and fields X does not name go to their tag place. An
// encoding preset the series applies takes the place of X's preset.

// A step (or a step a derived series unsets) is named by its kind: every
// encoding preset is one field. A fallback is a field apart from its value.
bool isStep(const Setting& s) { return s.op == Op::kStep || (s.op == Op::kUnset && s.depth == 0); }

// Settings of different sections never match. Steps match only steps of the same kind. A fallback
// and a plain setting at the same path stay apart unless one of them is an unset. Otherwise, equal
// non-empty paths match: for example, a set and an add on path {4, 7} name the same field.
bool sameField(const Setting& a, const Setting& b) {
    if (a.read != b.read) return false;
    if (isStep(a) || isStep(b)) return isStep(a) && isStep(b) && a.arg == b.arg;
    if ((a.op == Op::kFallback) != (b.op == Op::kFallback) && a.op != Op::kUnset && b.op != Op::kUnset) return false;
    return a.depth != 0 && a.samePath(b);
}

// Walks the base's resolved settings in order. Before each one, it places the row's settings for
// fields the base does not name whose path sorts earlier. At a base setting for a field the row
// names, it places the row's settings for that field once and drops the base's. For example, base
// [A{4,1}, B{4,3}] with own [B'{4,3}, C{4,2}] gives [A, C, B'].
std::vector<Setting> derivedSettings(const G2ModelFamily& f, const Row& series) {
    const Row* base = rowAt(f, series.parent);
    std::span<const Setting> own = f.settings.subspan(series.first, series.count);
    std::vector<Setting> result;
    // With no base, the row's own list is returned unchanged. Its unset entries do nothing when
    // applied.
    if (base == nullptr) return {own.begin(), own.end()};
    // The base's list is already resolved, so derivations nest.
    const std::vector<Setting> inherited = settingsOf(f, *base);
    auto named = [&](const Setting& s) {
        return std::any_of(own.begin(), own.end(), [&](const Setting& o) { return sameField(o, s); });
    };
    auto emitOwn = [&](const Setting& at) {
        for (const Setting& o : own) {
            if (sameField(o, at) && o.op != Op::kUnset) result.push_back(o);
        }
    };
    // Marks own settings already emitted, so none is emitted twice.
    std::vector<bool> placed(own.size(), false);
    auto mark = [&](const Setting& at) {
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (sameField(own[i], at)) placed[i] = true;
        }
    };
    for (const Setting& b : inherited) {
        // New fields that come before b by tag path.
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (!placed[i] && own[i].depth != 0 && own[i].pathBefore(b) &&
                std::none_of(inherited.begin(), inherited.end(), [&](const Setting& x) { return sameField(x, own[i]); })) {
                emitOwn(own[i]);
                mark(own[i]);
            }
        }
        if (named(b)) {
            bool first = true;
            for (std::size_t i = 0; i < own.size(); ++i) {
                // If the row's settings for this field were already placed, this later base
                // setting for the same field is dropped too. An unset is marked here but never
                // emitted, which removes the field.
                if (sameField(own[i], b) && placed[i]) first = false;
            }
            if (first) {
                emitOwn(b);
                mark(b);
            }
        } else {
            result.push_back(b);
        }
    }
    // Own settings left unplaced are appended: steps with no matching step in the base, and new
    // fields whose paths sort after every base setting.
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (!placed[i] && own[i].op != Op::kUnset) result.push_back(own[i]);
    }
    return result;
}

// Models use only their own settings. An "except" series or block uses the merged list, a "then"
// one puts its base's settings first and its own after them, and any other row uses its own.
std::vector<Setting> settingsOf(const G2ModelFamily& f, const Row& row) {
    if (row.type != RowType::kModel && row.derive == Derive::kExcept) return derivedSettings(f, row);
    std::vector<Setting> result;
    if (row.type != RowType::kModel && row.derive == Derive::kThen) {
        if (const Row* base = rowAt(f, row.parent)) result = settingsOf(f, *base);
    }
    result.insert(result.end(), f.settings.begin() + row.first, f.settings.begin() + row.first + row.count);
    return result;
}

// ---- the kinds -------------------------------------------------------------------------------------

using RA = G2ProductInfo_RemoteAccessable;
using VS = G2ProductInfo_VideoServer;
// Each array lists a kind's layouts from the base class outward. For a tag present at two levels,
// resolve takes the earlier level.
constexpr LayoutFn kServerLevels[] = {&RA::extensionLayout, &VS::extensionLayout};
constexpr LayoutFn kHybridLevels[] = {&RA::extensionLayout, &VS::extensionLayout,
                                      &G2ProductInfo_HybridDVR::extensionLayout};
constexpr LayoutFn kCameraLevels[] = {&RA::extensionLayout, &VS::extensionLayout,
                                      &G2ProductInfo_IpCamera::extensionLayout};
constexpr LayoutFn kOnvifLevels[] = {&RA::extensionLayout, &VS::extensionLayout,
                                     &G2ProductInfo_IpCamera::extensionLayout,
                                     &G2ProductInfo_ONVIF_NVT::extensionLayout};
constexpr LayoutFn kM1000000Levels[] = {&RA::extensionLayout, &VS::extensionLayout,
                                        &G2ProductInfo_IpCamera::extensionLayout,
                                        &G2ProductInfo_M1000000::extensionLayout};
constexpr LayoutFn kEncoderLevels[] = {&RA::extensionLayout, &VS::extensionLayout,
                                       &G2ProductInfo_VideoEncoder::extensionLayout};

template <class Kind>
constexpr LayoutFn kKindLevels[] = {&RA::extensionLayout, &Kind::extensionLayout};
constexpr LayoutFn kRemoteLevels[] = {&RA::extensionLayout};

// Product info, channels and kNone have no levels. Any setting on those kinds that needs a path is
// refused, and recordOfType finds nothing.
std::span<const LayoutFn> levelsOf(Kind kind) {
    switch (kind) {
        case Kind::kDVR:
        case Kind::kVideoServer:
        case Kind::kDesktopCamera: return kServerLevels;
        case Kind::kHybridDVR:
        case Kind::kNVR: return kHybridLevels;
        case Kind::kIpCamera: return kCameraLevels;
        case Kind::kOnvifCamera: return kOnvifLevels;
        case Kind::kM1000000: return kM1000000Levels;
        case Kind::kVideoEncoder: return kEncoderLevels;
        case Kind::kVideoDecoder: return kKindLevels<G2ProductInfo_VideoDecoder>;
        case Kind::kKeyboard: return kKindLevels<G2ProductInfo_Keyboard>;
        case Kind::kSwitch: return kKindLevels<G2ProductInfo_Switch>;
        case Kind::kVADevice: return kKindLevels<G2ProductInfo_VADevice>;
        case Kind::kAlarmDevice: return kKindLevels<G2ProductInfo_AlarmDevice>;
        case Kind::kLampDevice: return kKindLevels<G2ProductInfo_LampDevice>;
        case Kind::kMonitoringService: return kKindLevels<G2ProductInfo_MonitoringService>;
        case Kind::kAdminService: return kKindLevels<G2ProductInfo_AdminService>;
        case Kind::kRecordingService: return kKindLevels<G2ProductInfo_RecordingService>;
        case Kind::kS8000:
        case Kind::kService: return kRemoteLevels;
        case Kind::kProductInfo:
        case Kind::kChannel:
        case Kind::kNone: break;
    }
    return {};
}

// What a kind's constructor is given: the row's vendor and product type, the
// OEM variant, the code the kind takes and the first series' code.
struct KindArgs {
    std::uint32_t vendor;
    std::uint32_t type;
    std::uint16_t variant;
    std::uint32_t kindCode;
    std::uint32_t seriesCode;
};

template <class Kind, class... A>
std::unique_ptr<G2ProductInfo> make(G2ModelRowRef ref, A&&... kindArgs) {
    return std::make_unique<G2KitModel<Kind>>(ref, std::forward<A>(kindArgs)...);
}

std::unique_ptr<G2ProductInfo> makeKind(G2ModelRowRef ref, Kind kind, const KindArgs& k, const G2ModelArgs& a) {
    // Most kinds take a series code, which they append after their own code;
    // the kind code stands for it.
    const std::uint32_t series = k.kindCode;
    std::unique_ptr<G2ProductInfo> product;
    switch (kind) {
        case Kind::kDVR: return make<G2ProductInfo_DVR>(ref, k.vendor, series, a.oem, a.name);
        case Kind::kHybridDVR: return make<G2ProductInfo_HybridDVR>(ref, k.vendor, series, a.oem, a.name);
        case Kind::kNVR: return make<G2ProductInfo_NVR>(ref, k.vendor, series, a.oem, k.variant, a.name);
        case Kind::kIpCamera:
            return make<G2ProductInfo_IpCamera>(ref, k.vendor, series, a.oem, k.variant, a.name, a.descriptor);
        case Kind::kVideoEncoder: return make<G2ProductInfo_VideoEncoder>(ref, k.vendor, series, a.oem, a.name);
        case Kind::kOnvifCamera: return make<G2ProductInfo_ONVIF_NVT>(ref, a.name, k.vendor, series, a.oem);
        case Kind::kM1000000:
            return make<G2ProductInfo_M1000000>(ref, k.vendor, series, a.oem, k.variant, a.name, a.descriptor);
        case Kind::kVideoServer:
        case Kind::kDesktopCamera: return make<G2ProductInfo_VideoServer>(ref, k.vendor, series, a.oem, a.name);
        case Kind::kS8000: return make<G2ProductInfo_S8000>(ref, k.vendor, series, a.oem, a.name);
        case Kind::kSwitch: return make<G2ProductInfo_Switch>(ref, k.vendor, series, a.oem, a.name);
        case Kind::kVADevice: return make<G2ProductInfo_VADevice>(ref, k.vendor, series, a.oem, k.variant, a.name);
        case Kind::kAlarmDevice:
            return make<G2ProductInfo_AlarmDevice>(ref, k.vendor, series, a.oem, k.variant, a.name, a.descriptor);
        case Kind::kLampDevice:
            return make<G2ProductInfo_LampDevice>(ref, k.vendor, series, a.oem, k.variant, a.name, a.descriptor);
        case Kind::kService: return make<G2ProductInfo_Service>(ref, a.oem, a.name);
        case Kind::kMonitoringService: return make<G2ProductInfo_MonitoringService>(ref, a.oem, a.name);
        case Kind::kAdminService: return make<G2ProductInfo_AdminService>(ref, a.oem, a.name);
        case Kind::kRecordingService: return make<G2ProductInfo_RecordingService>(ref, a.oem, a.name);
        // A channel is built with OEM code 0 and an empty name, whatever the arguments hold.
        case Kind::kChannel: return make<G2ProductInfo>(ref, k.type, k.vendor, k.kindCode, 0u, G2String());
        // The kinds that take their first model code: built with the kind
        // code, the series code follows it when it is another.
        case Kind::kVideoDecoder:
            product = make<G2ProductInfo_VideoDecoder>(ref, k.vendor, k.kindCode, a.oem, a.name);
            break;
        case Kind::kKeyboard: product = make<G2ProductInfo_Keyboard>(ref, k.vendor, k.kindCode, a.oem, a.name); break;
        case Kind::kProductInfo: product = make<G2ProductInfo>(ref, k.type, k.vendor, k.kindCode, a.oem, a.name); break;
        case Kind::kNone: return nullptr;
    }
    // For example, a decoder built with kind code 210 from a root series coded 200 gets 200
    // appended after 210.
    if (k.seriesCode != k.kindCode) product->addModelCode(k.seriesCode);
    return product;
}

// Blocks are skipped, so a designation never finds a block, and the first row with the name wins.
const Row* rowNamed(const G2ModelFamily& f, std::string_view designation) {
    for (const Row& r : f.rows) {
        if (r.type != RowType::kBlock && r.name == designation) return &r;
    }
    return nullptr;
}

// After a read: the read section of each level, then its fix-up, base first
// (the model's last), with the OEM code and variant the object holds.
void G2KitModelBase::runReadRules(G2ProductInfo& self) const {
    std::vector<G2ModelRowRef> levels = seriesChain(*ref.family, *ref.row);
    if (ref.row->type == RowType::kModel) levels.push_back(ref);
    G2ModelArgs args;
    args.oem = self.oem;
    args.oemVariant = self.oemVariant;
    // The conditions here see only the OEM code and variant read into the object. Bytes,
    // descriptors and resolutions are defaults, the model code is 0, and refusals are not recorded
    // and do not undo the read.
    Context c{ref.family, self, levelsOf(ref.row->kind), args, 0, 0, nullptr};
    for (const G2ModelRowRef& level : levels) {
        if (level.row->reads) {
            c.family = level.family;
            c.level = level.row;
            applySection(c, settingsOf(*level.family, *level.row), true);
        }
        if (!level.row->fixup) continue;
        // A fix-up is looked up by the level's row name. A level marked for one that has no fix-up
        // function is skipped.
        if (G2ModelFixup fix = modelReadFixup(level.row->name)) fix(self);
    }
}

}  // namespace

// This is a view of the static vector, valid for the rest of the run.
std::span<const G2ModelFamily> modelFamilies() { return families(); }

// An empty ref comes back when no family has the name. Callers such as seriesChain and buildModel
// check it.
G2ModelRowRef findModelDesignation(std::string_view designation) {
    for (const G2ModelFamily& f : families()) {
        if (const Row* r = rowNamed(f, designation)) return {&f, r};
    }
    return {};
}

// Type 2 never matches. Blocks, rows of another product type and rows not marked as built are
// skipped. A row matches on its own code or any of its extra codes, and the first match in family
// order and row order is returned.
G2ModelRowRef factoryModel(std::uint32_t type, std::uint32_t code) {
    if (type == 2) return {};
    for (const G2ModelFamily& f : families()) {
        for (const Row& r : f.rows) {
            if (r.type == RowType::kBlock || r.productType != type || !r.built) continue;
            bool known = r.code == code;
            for (std::uint16_t i = 0; i < r.alsoCount && !known; ++i) known = f.values[r.alsoFirst + i].number == code;
            if (known) return {&f, &r};
        }
    }
    return {};
}

// An unknown designation gives an empty ref, and so a null result.
std::unique_ptr<G2ProductInfo> buildModel(std::string_view designation, const G2ModelArgs& args,
                                          std::vector<G2ModelRefusal>* refused) {
    return buildModel(findModelDesignation(designation), args, refused);
}

// Looks only inside the given family, so a name that another family also uses resolves here.
std::unique_ptr<G2ProductInfo> buildModel(const G2ModelFamily& family, std::string_view designation,
                                          const G2ModelArgs& args, std::vector<G2ModelRefusal>* refused) {
    const Row* row = rowNamed(family, designation);
    return row != nullptr ? buildModel(G2ModelRowRef{&family, row}, args, refused) : nullptr;
}

std::unique_ptr<G2ProductInfo> buildModel(G2ModelRowRef ref, const G2ModelArgs& received,
                                          std::vector<G2ModelRefusal>* refused) {
    // A block is only a group of settings, never a product.
    if (!ref || ref.row->type == RowType::kBlock) return nullptr;
    const G2ModelFamily& f = *ref.family;
    const Row& row = *ref.row;
    G2ModelArgs args = received;
    // A row's fixed OEM code, when it is not negative, replaces the caller's.
    if (row.oem >= 0) args.oem = static_cast<std::uint32_t>(row.oem);
    // The caller's integers fill byte slots in the row's order. For example, takesOrder {2, 0}
    // with ints {5, 9} sets bytes[2] = 5 and bytes[0] = 9. Each integer is cut to 8 bits.
    for (std::uint8_t i = 0; i < row.takesCount && i < args.ints.count; ++i) {
        args.bytes[row.takesOrder[i]] = static_cast<std::uint8_t>(args.ints.values[i]);
    }
    // A constructor sees only the byte arguments it takes; a model passes the
    // sub-series flag of its row.
    for (int a = 0; a < static_cast<int>(Arg::kCount); ++a) {
        // For example, takes = 0b101 keeps bytes 0 and 2 and zeroes every other slot.
        if ((row.takes & (1u << a)) == 0) args.bytes[a] = 0;
    }
    if (row.type == RowType::kModel) args.bytes[static_cast<int>(Arg::kSub)] = row.sub ? 1 : 0;
    const std::vector<G2ModelRowRef> chain = seriesChain(f, row);
    // A missing base or a base of another kind builds nothing.
    if (chain.empty()) return nullptr;
    // Bytes that a level passes down as constants (its own constructor does
    // not take them).
    auto pass = [&args](const Row& level) {
        for (std::size_t a = 0; a < args.bytes.size(); ++a) {
            if ((level.passes & (1u << a)) != 0) args.bytes[a] = level.passed[a];
        }
    };
    // Base first, then the model. A later level's passed byte overwrites an earlier one's in the
    // same slot.
    for (const G2ModelRowRef& level : chain) pass(*level.row);
    if (row.type == RowType::kModel) pass(row);
    // The first series calls the kind's constructor, with the variant it fixes
    // and its kind code.
    const Row& root = *chain.front().row;
    // The variant is the root's if it fixes one, else the row's, else the caller's.
    const std::int32_t fixed = root.variant >= 0 ? root.variant : row.variant;
    const std::uint16_t variant = fixed >= 0 ? static_cast<std::uint16_t>(fixed) : received.oemVariant;
    // A series built as itself may take the caller's model code in place of its own.
    const std::uint32_t leafCode =
        row.type == RowType::kModel ? row.code : (args.modelCode != 0 ? args.modelCode : row.code);
    // With kindCodeGiven, the kind code is the second level's code, or the leaf code when the
    // chain has one level. Otherwise it is the root's kind code, or the root's code when that is
    // 0.
    const std::uint32_t kindCode = root.kindCodeGiven ? (chain.size() > 1 ? chain[1].row->code : leafCode)
                                   : root.kindCode != 0 ? root.kindCode
                                                        : root.code;
    // A series with a short constructor, built as itself without a model
    // code, runs only its base's constructor (given its code), with the
    // maker's vendor.
    const bool shortBuild = row.type == RowType::kSeries && row.shortForm && args.modelCode == 0;
    // A short build uses vendor 1 in place of the row's vendor.
    const KindArgs kind{shortBuild ? 1 : row.vendor, row.productType, variant, kindCode, root.code};
    std::unique_ptr<G2ProductInfo> product = makeKind(ref, row.kind, kind, args);
    if (product == nullptr) return nullptr;
    // A bare series built as itself is its kind alone.
    if (row.type == RowType::kSeries && row.bare) return product;
    const G2ModelRowRef last = chain.back();
    // The sub flag comes from the byte if the row takes it, or from the leaf code appearing in the
    // last series' sub list.
    bool sub = (row.takes & (1u << static_cast<int>(Arg::kSub))) != 0 &&
               (args.bytes[static_cast<int>(Arg::kSub)] & 0xFF) != 0;
    for (std::uint16_t i = 0; i < last.row->subCount && !sub; ++i) {
        sub = last.family->values[last.row->subFirst + i].number == leafCode;
    }
    Context c{&f, *product, levelsOf(row.kind), args, 0, 0, refused};
    // A short build skips the chain's last level, the series itself. Its settings run only below,
    // when it has presets.
    const std::size_t levels = shortBuild ? chain.size() - 1 : chain.size();
    for (std::size_t i = 0; i < levels; ++i) {
        const Row& level = *chain[i].row;
        // Each series level is given the next level's code (the last: the model code).
        const std::uint32_t given = i + 1 < chain.size() ? chain[i + 1].row->code : leafCode;
        // The sub code comes before the last given code. For example, level code 110 adds 1110
        // before 115.
        if (i + 1 == chain.size() && sub) product->addModelCode(level.code + 1000);
        // The desktop camera's own constructor (OEM code, name) appends nothing.
        const bool kindItself = row.kind == Kind::kDesktopCamera && row.type == RowType::kSeries && args.modelCode == 0;
        if (!kindItself) product->addModelCode(given);
        c.modelCode = given;
        c.family = chain[i].family;
        c.level = &level;
        // A series whose settings are its short constructor's gives none to a row built on it.
        if (!level.onlyShortPresets) applySection(c, settingsOf(*chain[i].family, level), false);
    }
    // A short constructor with presets runs the series' settings after its base's constructor.
    if (shortBuild && row.shortPresets) {
        c.family = &f;
        c.modelCode = row.code;
        c.level = &row;
        applySection(c, settingsOf(f, row), false);
    }
    // A model's own settings are its raw range, since models are never derived.
    if (row.type == RowType::kModel) {
        c.family = &f;
        c.modelCode = row.code;
        c.level = &row;
        applySection(c, f.settings.subspan(row.first, row.count), false);
    }
    // Any refused setting discards the whole product. The refusal list still holds every refused
    // setting for the caller.
    return c.ok ? std::move(product) : nullptr;
}

// Products not built through this file get an empty designation.
G2String modelDesignation(const G2ProductInfo& product) {
    const auto* kit = dynamic_cast<const G2KitModelBase*>(&product);
    return kit != nullptr ? G2String(std::string(kit->ref.row->name).c_str()) : G2String();
}

// Products not built here, and kinds without levels, get an empty span.
std::span<const G2ModelLevel> modelLevels(const G2ProductInfo& product) {
    const auto* kit = dynamic_cast<const G2KitModelBase*>(&product);
    return kit != nullptr ? levelsOf(kit->ref.row->kind) : std::span<const G2ModelLevel>();
}

}  // namespace Ovix
