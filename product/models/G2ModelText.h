#pragma once
// The text form of model rows, and its parser. A family file holds the rows of
// one series family in the notation of the catalogue's profile tables:
//
//   # a comment
//   series G2ProductInfo_S650000 code 650000 kind NVR variant 0 takes option
//     40.1 to 40.7 = 1
//     40.8, 40.9, 40.10 = 0
//     67.7 += {1000000, 1000001}       if option set
//     71.1 = {codec 4, codec 7}
//     73.15 fallback = 5
//   model G2ProductInfo_M650001 code 650001 of G2ProductInfo_S650000
//     use m650(8)
//
// A header line starts in the first column; its settings are the indented
// lines that follow it. A line `read` in the first column starts the row's
// read section: the settings after it run after every read of the object
// (archive and raw form), not when it is built. The parser is constexpr: a
// family unit parses its text in a constant expression, so a line it cannot
// read stops the build, and the error names the line (G2ModelTextCheck). The
// same parser runs at run time in the tests.
//
// Headers:
//   series NAME code N kind KIND [type N] [vendor N] [variant N] [oem N]
//          [takes ARG...] [pass ARG V] [kindcode N | kindcode given] [bare]
//          [short [presets [only]]] [fixup] [sub for {CODES}]
//          [built [also for {CODES}]]
//                                                 (type: the product type, for the
//                                                   kinds that do not fix it; oem: a
//                                                   fixed OEM code; pass: a byte the
//                                                   row's constructor hands down as a
//                                                   constant; kindcode: the code the
//                                                   kind's constructor takes, given:
//                                                   the code the series is given;
//                                                   bare: built as itself, the kind
//                                                   alone; short: the series also has
//                                                   an (OEM code, name) constructor
//                                                   that only runs its base, given
//                                                   the series code; presets: that
//                                                   constructor then runs the series'
//                                                   settings, only: it alone does;
//                                                   sub for: the sub-series code is
//                                                   appended for these model codes;
//                                                   built: the sub-factory of the
//                                                   type builds the series for its
//                                                   code and these, as it builds
//                                                   every model)
//   series NAME code N as BASE except [fixup]     (BASE's settings; a field this
//                                                   row names replaces all of
//                                                   BASE's rows for it)
//   series NAME code N as BASE then [fixup]       (BASE's settings, then the row's)
//   (a derived series takes its base's byte arguments unless it names its
//   own; `takes none`: none, and conditions on them see them clear)
//   series NAME code N on BASE [fixup]            (a series built on another
//                                                   series: BASE runs first; a
//                                                   BASE of another family file
//                                                   is found when the row is
//                                                   built, and the row then names
//                                                   its kind, takes and variant)
//   model NAME code N of SERIES [kind KIND] [sub] [takes ARG...] [pass ARG V]
//                                                  (kind: a kind built on its
//                                                   series' (a service family on the
//                                                   plain service); sub: the
//                                                   sub-series flag is passed as set;
//                                                   takes: the model's own byte
//                                                   arguments, else its series' less
//                                                   those it passes)
//   block NAME [(N)]                              (settings for `use NAME(v)`)
//   block NAME [(N)] as BLOCK except|then         (another block's settings, changed
//                                                   as a derived series changes them)
// Settings (an optional `if CONDITION` at the end):
//   PATH[ to PATH | , PATH ...] = VALUE [each]    scalars (each path)
//   PATH = {ITEMS} | += {ITEMS} | -= {ITEMS}      fill (clears first), add, remove
//   PATH = {}                                      clear
//   PATH = descriptor byte N | = byte ARG          a constructor argument
//   PATH = resolutions                             the resolution-set argument (copied
//                                                   first, then the field is filled)
//   PATH bit N set | PATH bit N cleared            one bit of a mask
//   PATH unset                                     (derived series) drops the base's rows
//   73.15 fallback = N                             the unarchived fallback (of the
//                                                   administration record, tag 15)
//   apply STEP                                     a named step (applyEncodingPreset4,
//                                                   adjustRemoteAdminCapsForOem, expandMask,
//                                                   reportUnsupportedModel)
//   apply STEP unset                               (derived series) drops the base's
//                                                   step of that kind
//   use NAME[(VALUE)]                              a block's settings
// Items: numbers (`100 to 105` for each number from 100 to 105), WxH
// resolutions, `codec N` or `codec N (M)`; in a block, N
// stands for the block's parameter wherever a number may stand, also as
// N + k, N - k, kN or kN + k.
// Conditions: model in {..}, model not in {..}, oem in {..}, oem not in {..},
// variant == N, variant != N, variant in {..}, variant not in {..},
// desc N == V, desc N != V, ARG set, ARG clear, ARG == V, ARG != V (ARG: sub,
// option, audio, ptz, ipmode, info; its low byte), resolutions given,
// resolutions empty, PATH == V (the value the field holds when the setting
// runs), last code in {..}, last code not in {..} (the last code of the
// object's model-code list); a list may hold ranges (`220007 to 220010`);
// `if A and B` needs both, `unless A [and B]` is the negation ("otherwise"
// of a setting that has two conditions). The argument `resolutions` (a set
// of resolutions passed by reference) is taken with `takes resolutions`. A
// read section sees no constructor argument: it takes no byte, descriptor
// or resolution value or condition, and no model condition.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Ovix::G2ModelText {

enum class Kind : std::uint8_t {
    kNone,
    kDVR,
    kHybridDVR,
    kNVR,
    kIpCamera,
    kVideoEncoder,
    kVideoServer,
    kDesktopCamera,  // a video server whose kind code is its series code (350000)
    kOnvifCamera,    // the camera reached through ONVIF (records 100 to 106)
    kM1000000,       // the camera family of code 1000000 (record 100)
    kVideoDecoder,   // product type 3
    kKeyboard,       // 4
    kS8000,          // 5 (the type-5 kind)
    kSwitch,         // 7
    kVADevice,       // 9
    kAlarmDevice,    // 10
    kLampDevice,     // 11
    kService,        // 10000: the plain service
    kMonitoringService,
    kAdminService,
    kRecordingService,
    kProductInfo,    // a plain product of the row's type (type, vendor, code, OEM code, name)
    kChannel,        // a plain product of the row's type by its default constructor (no OEM code, no name)
};

constexpr bool isCameraKind(Kind kind) {
    return kind == Kind::kIpCamera || kind == Kind::kOnvifCamera || kind == Kind::kM1000000;
}

// The product type a kind's constructor gives (0: the row names it).
constexpr std::uint32_t kindType(Kind kind) {
    switch (kind) {
        case Kind::kDVR:
        case Kind::kHybridDVR:
        case Kind::kNVR:
        case Kind::kIpCamera:
        case Kind::kVideoEncoder:
        case Kind::kVideoServer:
        case Kind::kDesktopCamera:
        case Kind::kOnvifCamera:
        case Kind::kM1000000: return 2;
        case Kind::kVideoDecoder: return 3;
        case Kind::kKeyboard: return 4;
        case Kind::kS8000: return 5;
        case Kind::kSwitch: return 7;
        case Kind::kVADevice: return 9;
        case Kind::kAlarmDevice: return 10;
        case Kind::kLampDevice: return 11;
        case Kind::kService:
        case Kind::kMonitoringService:
        case Kind::kAdminService:
        case Kind::kRecordingService: return 10000;
        case Kind::kProductInfo:
        case Kind::kChannel:
        case Kind::kNone: break;
    }
    return 0;
}

// A row of kind may build on a series of kind base: the same kind, or a
// service family on the plain service.
constexpr bool buildsOn(Kind kind, Kind base) {
    return kind == base || (base == Kind::kService && (kind == Kind::kMonitoringService ||
                                                       kind == Kind::kAdminService || kind == Kind::kRecordingService));
}

// The byte arguments a constructor may take (their index in G2ModelArgs::bytes).
enum class Arg : std::uint8_t { kSub, kOption, kAudio, kPtz, kIpMode, kInfo, kCount };

enum class RowType : std::uint8_t { kSeries, kModel, kBlock };
// How a series builds on another: kOn, on its constructor (the base's code
// and settings first); kExcept, "as X except" (X's settings, a field the
// series names replacing all of X's rows for it); kThen, "as X then" (X's
// settings, then the series' own).
enum class Derive : std::uint8_t { kNone, kOn, kExcept, kThen };

enum class Op : std::uint8_t {
    kSet,         // scalar := value
    kFill,        // collection := items (cleared first)
    kAdd,         // collection += items
    kRemove,      // collection -= items (every occurrence; codecs by id)
    kClear,       // collection emptied
    kBitSet,      // bit `arg` of a mask
    kBitClear,
    kDescriptor,  // scalar := descriptor byte `arg`
    kByte,        // scalar := byte argument `arg` (low byte)
    kResolutions, // resolution collection := the resolution-set argument
    kFallback,    // the administration record's unarchived fallback := value
    kUnset,       // derived series: the base's rows for this field do not apply
    kStep,        // a named step; arg: Step, value: its number (a preset)
    kUse,         // a block: arg unused, value: the block's row index, the parameter after it
};

// kUnsupportedModel reports a model code the series has no values for to the
// assertion handler; construction goes on when the handler returns.
enum class Step : std::uint8_t { kNone, kEncodingPreset, kOemAdjust, kExpandMask, kUnsupportedModel };

enum class ItemKind : std::uint8_t { kNumber, kResolution, kCodec };

enum class When : std::uint8_t {
    kAlways,
    kModelIn,
    kModelNotIn,
    kOemIn,
    kOemNotIn,
    kVariantIs,
    kVariantIsNot,
    kDescIs,   // arg: the byte; values: the value
    kDescIsNot,
    kArgSet,   // arg: Arg
    kArgClear,
    kVariantIn,
    kVariantNotIn,
    kFieldIs,  // arg: the path's depth; values: the path's tags, then the value
    kArgIs,    // arg: Arg; values: the value of its low byte
    kArgIsNot,
    kResolutionsGiven,  // the resolution-set argument holds an element
    kResolutionsEmpty,
    kLastCodeIn,  // the last code of the object's model-code list
    kLastCodeNotIn,
};

// A condition: what it tests, its argument and its values in the pool.
struct Condition {
    When when = When::kAlways;
    std::uint8_t arg = 0;
    std::uint16_t first = 0;
    std::uint16_t count = 0;
};

enum class Error : std::uint8_t {
    kNone,
    kSyntax,           // a line that is neither a header nor a setting
    kBadNumber,
    kBadPath,          // a tag outside 1..255, more than four levels, or a record the kind has none of
    kUnknownKind,
    kUnknownStep,
    kUnknownRow,       // a parent, base or block that the file does not define
    kUnknownArgument,  // a byte argument the row's constructor does not take
    kSettingOutsideRow,
    kDuplicateName,
    kBadOperation,     // an operation the field cannot take (bits on a non-mask, fallback elsewhere, ...)
    kBadValue,
    kUnsetOutsideDerived,
    kTooLong,          // a list too long for one setting
    kBadType,          // a product type the kind does not give, or none for a kind that needs one
};

constexpr const char* errorText(Error e) {
    switch (e) {
        case Error::kNone: return "no error";
        case Error::kSyntax: return "not a header or a setting";
        case Error::kBadNumber: return "bad number";
        case Error::kBadPath: return "bad path";
        case Error::kUnknownKind: return "unknown kind";
        case Error::kUnknownStep: return "unknown step";
        case Error::kUnknownRow: return "unknown row";
        case Error::kUnknownArgument: return "argument the constructor does not take";
        case Error::kSettingOutsideRow: return "setting before any header";
        case Error::kDuplicateName: return "name defined twice";
        case Error::kBadOperation: return "operation the field does not take";
        case Error::kBadValue: return "bad value";
        case Error::kUnsetOutsideDerived: return "unset outside a derived series";
        case Error::kTooLong: return "list too long";
        case Error::kBadType: return "product type the kind does not take";
    }
    return "?";
}

// A value of the pool: a number, or scale * the block parameter + number.
struct Value {
    std::int64_t number = 0;
    bool parameter = false;
    std::int32_t scale = 1;
};

struct Setting {
    std::array<std::uint8_t, 4> path{};
    std::uint8_t depth = 0;
    Op op = Op::kSet;
    ItemKind items = ItemKind::kNumber;
    std::uint8_t arg = 0;
    std::uint16_t first = 0;  // values in the pool (resolutions and codecs take two each)
    std::uint16_t count = 0;
    When when = When::kAlways;
    std::uint8_t whenArg = 0;
    std::uint16_t whenFirst = 0;
    std::uint16_t whenCount = 0;
    Condition also;  // a second condition (`and`)
    bool unless = false;  // `unless`: the setting holds where the condition does not
    bool read = false;    // of the read section: runs after every read, not when the object is built
    std::uint16_t line = 0;

    constexpr bool samePath(const Setting& o) const {
        if (depth != o.depth) return false;
        for (std::uint8_t i = 0; i < depth; ++i) {
            if (path[i] != o.path[i]) return false;
        }
        return true;
    }
    // Ordering by tag path (a record's fields after the record's lower tags).
    constexpr bool pathBefore(const Setting& o) const {
        const std::uint8_t n = depth < o.depth ? depth : o.depth;
        for (std::uint8_t i = 0; i < n; ++i) {
            if (path[i] != o.path[i]) return path[i] < o.path[i];
        }
        return depth < o.depth;
    }
};

struct Row {
    RowType type = RowType::kSeries;
    std::string_view name;
    std::uint32_t code = 0;
    Kind kind = Kind::kNone;
    std::uint32_t vendor = 1;
    std::int32_t variant = -1;  // a fixed OEM variant passed to the kind (-1: the received one)
    std::uint8_t takes = 0;     // bit per Arg
    std::array<std::uint8_t, 6> takesOrder{};  // the byte arguments in the constructor's order
    std::uint8_t takesCount = 0;
    std::uint8_t passes = 0;    // bit per Arg: a fixed byte this row's constructor passes down
    std::array<std::uint8_t, 6> passed{};  // the fixed bytes, by Arg
    bool fixup = false;         // the series has a read fix-up
    std::string_view base;      // "on BASE" where BASE is a series of another family file
    std::int64_t oem = -1;      // a fixed OEM code (-1: the received one)
    std::uint32_t kindCode = 0; // the code the kind's constructor takes (0: the series code)
    bool kindCodeGiven = false; // the kind takes the code this series is given
    bool bare = false;          // built as itself: the kind alone (no code appended, nothing stored)
    bool sub = false;           // a model that passes the sub-series flag as set
    bool resolutions = false;   // the constructor takes a resolution set
    std::uint16_t subFirst = 0; // series: model codes that append the sub-series code (values)
    std::uint16_t subCount = 0;
    bool takesNone = false;     // a derived series whose constructor takes no byte argument
    bool shortForm = false;     // a series whose (OEM code, name) constructor only runs its base
    bool shortPresets = false;  // ... and then the series' settings
    bool onlyShortPresets = false;  // ... which the constructor with a model code does not run
    std::uint32_t productType = 0;  // the kind's, or the one the row names
    bool built = false;         // the type's sub-factory builds the row for its code (every model)
    std::uint16_t alsoFirst = 0;  // more codes it builds the row for (values)
    std::uint16_t alsoCount = 0;
    bool reads = false;         // the row, or the base it is derived from, has a read section
    Derive derive = Derive::kNone;
    std::int16_t parent = -1;   // model: its series; derived series: its base
    std::uint16_t first = 0;    // settings
    std::uint16_t count = 0;
    std::uint16_t line = 0;
};

struct Counts {
    std::size_t rows = 0;
    std::size_t settings = 0;
    std::size_t values = 0;
    Error error = Error::kNone;
    std::uint16_t line = 0;
};

// What a parse yields, in arrays of the sizes a counting pass found.
template <Counts C>
struct Family {
    std::array<Row, C.rows + 1> rows{};
    std::array<Setting, C.settings + 1> settings{};
    std::array<Value, C.values + 1> values{};
    std::size_t rowCount = 0;
    std::size_t settingCount = 0;
    std::size_t valueCount = 0;
    Error error = Error::kNone;
    std::uint16_t line = 0;
};

// The most rows a family file may hold.
inline constexpr std::size_t kMaxRows = 512;

namespace Detail {

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_';
}

// Reading one line.
struct Cursor {
    std::string_view text;
    std::size_t at = 0;

    constexpr void skipSpace() {
        while (at < text.size() && isSpace(text[at])) ++at;
    }
    constexpr bool atEnd() {
        skipSpace();
        return at >= text.size();
    }
    constexpr char peek() {
        skipSpace();
        return at < text.size() ? text[at] : '\0';
    }
    constexpr bool eat(char c) {
        if (peek() != c) return false;
        ++at;
        return true;
    }
    // A whole word (letters, digits, '_').
    constexpr std::string_view word() {
        skipSpace();
        const std::size_t start = at;
        while (at < text.size() && isWordChar(text[at])) ++at;
        return text.substr(start, at - start);
    }
    constexpr bool keyword(std::string_view k) {
        skipSpace();
        const std::size_t save = at;
        if (word() == k) return true;
        at = save;
        return false;
    }
    constexpr bool operatorText(std::string_view op) {
        skipSpace();
        if (text.substr(at, op.size()) != op) return false;
        at += op.size();
        return true;
    }
    // A decimal number, possibly negative; false when none is there.
    constexpr bool number(std::int64_t& out) {
        skipSpace();
        std::size_t i = at;
        bool negative = false;
        if (i < text.size() && text[i] == '-') {
            negative = true;
            ++i;
        }
        if (i >= text.size() || !isDigit(text[i])) return false;
        std::int64_t v = 0;
        while (i < text.size() && isDigit(text[i])) {
            v = v * 10 + (text[i] - '0');
            if (v > 0xFFFFFFFFLL) return false;
            ++i;
        }
        if (i < text.size() && isWordChar(text[i]) && text[i] != 'x') return false;
        at = i;
        out = negative ? -v : v;
        return true;
    }
};

constexpr Kind kindOf(std::string_view w) {
    if (w == "DVR") return Kind::kDVR;
    if (w == "HybridDVR") return Kind::kHybridDVR;
    if (w == "NVR") return Kind::kNVR;
    if (w == "IpCamera") return Kind::kIpCamera;
    if (w == "VideoEncoder") return Kind::kVideoEncoder;
    if (w == "VideoServer") return Kind::kVideoServer;
    if (w == "DesktopCamera") return Kind::kDesktopCamera;
    if (w == "OnvifCamera") return Kind::kOnvifCamera;
    if (w == "M1000000") return Kind::kM1000000;
    if (w == "VideoDecoder") return Kind::kVideoDecoder;
    if (w == "Keyboard") return Kind::kKeyboard;
    if (w == "S8000") return Kind::kS8000;
    if (w == "Switch") return Kind::kSwitch;
    if (w == "VADevice") return Kind::kVADevice;
    if (w == "AlarmDevice") return Kind::kAlarmDevice;
    if (w == "LampDevice") return Kind::kLampDevice;
    if (w == "Service") return Kind::kService;
    if (w == "MonitoringService") return Kind::kMonitoringService;
    if (w == "AdminService") return Kind::kAdminService;
    if (w == "RecordingService") return Kind::kRecordingService;
    if (w == "ProductInfo") return Kind::kProductInfo;
    if (w == "Channel") return Kind::kChannel;
    return Kind::kNone;
}

constexpr int argOf(std::string_view w) {
    if (w == "sub") return static_cast<int>(Arg::kSub);
    if (w == "option") return static_cast<int>(Arg::kOption);
    if (w == "audio") return static_cast<int>(Arg::kAudio);
    if (w == "ptz") return static_cast<int>(Arg::kPtz);
    if (w == "ipmode") return static_cast<int>(Arg::kIpMode);
    if (w == "info") return static_cast<int>(Arg::kInfo);
    return -1;
}

// The record tags a kind holds (the product object's own fields take 1 to 12).
constexpr bool kindHolds(Kind kind, std::uint8_t tag) {
    const bool remote = tag >= 40 && tag <= 44;  // every kind but the plain products
    const bool server = remote || (tag >= 60 && tag <= 79);
    switch (kind) {
        case Kind::kDVR:
        case Kind::kVideoServer:
        case Kind::kDesktopCamera: return server;
        case Kind::kIpCamera: return server || (tag >= 80 && tag <= 82);
        case Kind::kOnvifCamera: return server || (tag >= 80 && tag <= 82) || (tag >= 100 && tag <= 106);
        case Kind::kM1000000: return server || (tag >= 80 && tag <= 82) || tag == 100;
        case Kind::kHybridDVR:
        case Kind::kNVR: return server || tag == 80 || tag == 81;
        case Kind::kVideoEncoder: return server || tag == 80;
        case Kind::kKeyboard: return remote || tag == 60 || tag == 61;
        case Kind::kSwitch:
        case Kind::kLampDevice: return remote || (tag >= 60 && tag <= 63);
        case Kind::kVideoDecoder:
        case Kind::kVADevice:
        case Kind::kAlarmDevice: return remote || (tag >= 60 && tag <= 64);
        case Kind::kS8000:
        case Kind::kService: return remote;
        case Kind::kMonitoringService:
        case Kind::kAdminService: return remote || tag == 80;
        case Kind::kRecordingService: return remote || (tag >= 80 && tag <= 84);
        case Kind::kProductInfo:
        case Kind::kChannel:
        case Kind::kNone: break;
    }
    return false;
}

// The tag of a kind's administration record (0: none).
constexpr std::uint8_t adminTag(Kind kind) {
    switch (kind) {
        case Kind::kKeyboard:
        case Kind::kLampDevice: return 61;
        case Kind::kAlarmDevice: return 62;
        case Kind::kVideoDecoder:
        case Kind::kSwitch:
        case Kind::kVADevice: return 63;
        case Kind::kAdminService: return 80;
        default: return kindType(kind) == 2 ? 73 : 0;
    }
}

// Fields that hold bit masks (a block's, whatever kind uses it, by the
// video-server kinds' tags).
constexpr bool isMask(Kind kind, const Setting& s) {
    return (kind == Kind::kNone || kindType(kind) == 2) && s.depth == 2 &&
           ((s.path[0] == 62 && s.path[1] == 7) || (s.path[0] == 68 && s.path[1] == 10));
}

// Where the parse writes: counting only (Out == nullptr-like) or into arrays.
template <class Out>
class Parser {
public:
    constexpr Parser(std::string_view text, Out& out) : text_(text), out_(out) {}

    constexpr void run() {
        std::size_t at = 0;
        std::uint16_t line = 0;
        while (at <= text_.size() && out_.error == Error::kNone) {
            std::size_t end = text_.find('\n', at);
            if (end == std::string_view::npos) end = text_.size();
            ++line;
            line_ = line;
            parseLine(text_.substr(at, end - at));
            at = end + 1;
        }
        if (out_.error == Error::kNone) closeRow();
    }

private:
    std::string_view text_;
    Out& out_;
    std::uint16_t line_ = 0;
    bool inRow_ = false;
    bool readSection_ = false;
    std::size_t row_ = 0;
    std::string_view blockParameter_;

    constexpr void fail(Error e) {
        if (out_.error == Error::kNone) {
            out_.error = e;
            out_.line = line_;
        }
    }
    constexpr bool failed(Error e) {
        fail(e);
        return false;
    }

    constexpr void parseLine(std::string_view raw) {
        const std::size_t hash = raw.find('#');
        if (hash != std::string_view::npos) raw = raw.substr(0, hash);
        Cursor c{raw};
        if (c.atEnd()) return;
        if (!isSpace(raw[0])) {
            Cursor section = c;
            if (section.keyword("read") && section.atEnd()) return readSection();
            header(c);
        } else if (!inRow_) {
            fail(Error::kSettingOutsideRow);
        } else {
            setting(c);
        }
    }

    constexpr Row& row() { return out_.row(row_); }

    // `read`: the settings after it are the row's read section.
    constexpr void readSection() {
        if (!inRow_) return fail(Error::kSettingOutsideRow);
        if (row().type == RowType::kBlock || readSection_) return fail(Error::kSyntax);
        readSection_ = true;
        row().reads = true;
    }

    constexpr void closeRow() {
        if (inRow_) ++out_.rowCount;
        inRow_ = false;
    }

    // ---- headers ----

    constexpr void header(Cursor& c) {
        closeRow();
        if (out_.rowCount + 1 >= kMaxRows) return fail(Error::kTooLong);
        row_ = out_.rowCount;
        inRow_ = true;
        readSection_ = false;
        Row r;
        r.line = line_;
        r.first = static_cast<std::uint16_t>(out_.settingCount);
        const std::string_view type = c.word();
        if (type == "series") r.type = RowType::kSeries;
        else if (type == "model") r.type = RowType::kModel;
        else if (type == "block") r.type = RowType::kBlock;
        else return fail(Error::kSyntax);
        r.name = c.word();
        if (r.name.empty()) return fail(Error::kSyntax);
        blockParameter_ = {};
        if (r.type == RowType::kBlock) {
            if (c.eat('(')) {
                blockParameter_ = c.word();
                if (blockParameter_.empty() || !c.eat(')')) return fail(Error::kSyntax);
            }
            if (c.keyword("as")) {
                r.parent = findRow(c.word());
                if (r.parent < 0 || out_.row(static_cast<std::size_t>(r.parent)).type != RowType::kBlock) {
                    return fail(Error::kUnknownRow);
                }
                if (c.keyword("except")) r.derive = Derive::kExcept;
                else if (c.keyword("then")) r.derive = Derive::kThen;
                else return fail(Error::kSyntax);
            }
            if (!c.atEnd()) return fail(Error::kSyntax);
            if (findRow(r.name) >= 0) return fail(Error::kDuplicateName);
            out_.row(row_) = r;
            return;
        }
        std::int64_t code = 0;
        if (!c.keyword("code") || !c.number(code) || code < 0) return fail(Error::kBadNumber);
        r.code = static_cast<std::uint32_t>(code);
        bool vendorGiven = false;
        bool typeGiven = false;
        while (!c.atEnd()) {
            const std::string_view w = c.word();
            if (w == "kind") {
                r.kind = kindOf(c.word());
                if (r.kind == Kind::kNone) return fail(Error::kUnknownKind);
            } else if (w == "type" && r.type == RowType::kSeries) {
                std::int64_t v = 0;
                if (!c.number(v) || v <= 0 || v > 0xFFFFFFFF) return fail(Error::kBadNumber);
                r.productType = static_cast<std::uint32_t>(v);
                typeGiven = true;
            } else if (w == "built") {
                r.built = true;
                if (c.keyword("also")) {
                    if (!c.keyword("for") || !c.eat('{')) return fail(Error::kSyntax);
                    if (!codeList(c, r.alsoFirst, r.alsoCount)) return fail(Error::kBadNumber);
                }
            } else if (w == "vendor" || w == "variant") {
                std::int64_t v = 0;
                if (!c.number(v) || v < 0 || v > 0xFFFF) return fail(Error::kBadNumber);
                if (w == "vendor") {
                    r.vendor = static_cast<std::uint32_t>(v);
                    vendorGiven = true;
                }
                else r.variant = static_cast<std::int32_t>(v);
            } else if (w == "takes" && c.keyword("none")) {
                r.takesNone = true;
            } else if (w == "takes") {
                bool any = false;
                for (;;) {
                    Cursor save = c;
                    const std::string_view name = c.word();
                    if (name == "resolutions" && !r.resolutions) {
                        r.resolutions = true;
                        any = true;
                        continue;
                    }
                    const int a = argOf(name);
                    Cursor next = c;
                    if (a < 0 || (name == "sub" && next.keyword("for"))) {
                        c = save;
                        break;
                    }
                    if ((r.takes & (1u << a)) != 0) return fail(Error::kDuplicateName);
                    r.takes = static_cast<std::uint8_t>(r.takes | (1u << a));
                    r.takesOrder[r.takesCount++] = static_cast<std::uint8_t>(a);
                    any = true;
                }
                if (!any) return fail(Error::kUnknownArgument);
            } else if (w == "pass") {
                const int a = argOf(c.word());
                std::int64_t v = 0;
                if (a < 0) return fail(Error::kUnknownArgument);
                if (!c.number(v) || v < 0 || v > 0xFF) return fail(Error::kBadNumber);
                r.passes = static_cast<std::uint8_t>(r.passes | (1u << a));
                r.passed[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(v);
            } else if (w == "short" && r.type == RowType::kSeries) {
                r.shortForm = true;
                r.shortPresets = c.keyword("presets");
                r.onlyShortPresets = r.shortPresets && c.keyword("only");
            } else if (w == "fixup" && r.type == RowType::kSeries) {
                r.fixup = true;
            } else if (w == "oem" && r.type == RowType::kSeries) {
                std::int64_t v = 0;
                if (!c.number(v) || v < 0 || v > 0xFFFFFFFF) return fail(Error::kBadNumber);
                r.oem = v;
            } else if (w == "kindcode" && r.type == RowType::kSeries) {
                std::int64_t v = 0;
                if (c.keyword("given")) r.kindCodeGiven = true;
                else if (!c.number(v) || v <= 0 || v > 0xFFFFFFFF) return fail(Error::kBadNumber);
                else r.kindCode = static_cast<std::uint32_t>(v);
            } else if (w == "bare" && r.type == RowType::kSeries) {
                r.bare = true;
            } else if (w == "sub" && r.type == RowType::kModel) {
                r.sub = true;
            } else if (w == "sub" && r.type == RowType::kSeries) {
                if (!c.keyword("for") || !c.eat('{')) return fail(Error::kSyntax);
                if (!codeList(c, r.subFirst, r.subCount)) return fail(Error::kBadNumber);
            } else if ((w == "of" && r.type == RowType::kModel) || ((w == "as" || w == "on") && r.type == RowType::kSeries)) {
                const std::string_view base = c.word();
                if (base.empty()) return fail(Error::kSyntax);
                r.parent = findRow(base);
                if (r.parent < 0 && w == "on") {
                    // A base in another family file: found when the row is built.
                    r.base = base;
                } else if (r.parent < 0) {
                    return fail(Error::kUnknownRow);
                }
                if (w == "as") {
                    if (c.keyword("except")) r.derive = Derive::kExcept;
                    else if (c.keyword("then")) r.derive = Derive::kThen;
                    else return fail(Error::kSyntax);
                } else if (w == "on") {
                    r.derive = Derive::kOn;
                }
            } else {
                return fail(Error::kSyntax);
            }
        }
        if (findRow(r.name) >= 0) return fail(Error::kDuplicateName);
        if (r.type == RowType::kSeries && r.parent >= 0) {
            const Row& base = out_.row(static_cast<std::size_t>(r.parent));
            if (base.type != RowType::kSeries) return fail(Error::kUnknownRow);
            if (r.kind == Kind::kNone) r.kind = base.kind;
            if (r.derive == Derive::kOn && !buildsOn(r.kind, base.kind)) return fail(Error::kUnknownKind);
            if (r.derive != Derive::kOn) r.reads = base.reads;
            if (r.takes == 0 && !r.takesNone) inheritTakes(r, base);
            if (r.variant < 0) r.variant = base.variant;
            if (r.derive == Derive::kOn) r.resolutions = r.resolutions || base.resolutions;
            if (!vendorGiven) r.vendor = base.vendor;
        }
        if (r.type == RowType::kModel) {
            if (r.parent < 0) return fail(Error::kUnknownRow);
            const Row& series = out_.row(static_cast<std::size_t>(r.parent));
            if (series.type != RowType::kSeries) return fail(Error::kUnknownRow);
            if (r.kind == Kind::kNone) r.kind = series.kind;
            if (!buildsOn(r.kind, series.kind)) return fail(Error::kUnknownKind);
            r.built = true;
            if (r.takes == 0) inheritTakes(r, series);
            r.vendor = series.vendor;
            r.variant = series.variant;
            r.resolutions = series.resolutions;
            r.oem = series.oem;
            if (r.sub && (series.takes & (1u << static_cast<int>(Arg::kSub))) == 0) return fail(Error::kUnknownArgument);
        }
        if (r.type == RowType::kSeries && r.kind == Kind::kNone) return fail(Error::kUnknownKind);
        // The product type: the kind's, else the one the row names, else its base's.
        const std::uint32_t fixed = kindType(r.kind);
        if (typeGiven && fixed != 0 && fixed != r.productType) return fail(Error::kBadType);
        if (!typeGiven) {
            r.productType = fixed != 0 || r.parent < 0 ? fixed : out_.row(static_cast<std::size_t>(r.parent)).productType;
        }
        if (r.productType == 0) return fail(Error::kBadType);
        out_.row(row_) = r;
    }

    // The byte arguments of the base's constructor, less those the row
    // passes as constants.
    static constexpr void inheritTakes(Row& r, const Row& base) {
        r.takes = 0;
        r.takesCount = 0;
        for (std::uint8_t i = 0; i < base.takesCount; ++i) {
            const std::uint8_t a = base.takesOrder[i];
            if ((r.passes & (1u << a)) != 0) continue;
            r.takes = static_cast<std::uint8_t>(r.takes | (1u << a));
            r.takesOrder[r.takesCount++] = a;
        }
    }

    constexpr std::int16_t findRow(std::string_view name) {
        for (std::size_t i = 0; i < out_.rowCount; ++i) {
            if (out_.row(i).name == name) return static_cast<std::int16_t>(i);
        }
        return -1;
    }

    // ---- settings ----

    constexpr std::uint16_t addValue(std::int64_t v, bool parameter = false, std::int32_t scale = 1) {
        if (out_.valueCount >= 0xFFFF) fail(Error::kTooLong);
        const std::size_t i = out_.valueCount < 0xFFFF ? out_.valueCount++ : out_.valueCount;
        out_.value(i) = Value{v, parameter, scale};
        return static_cast<std::uint16_t>(i);
    }

    // A number, or the block's parameter N in one of the forms N, kN, N + k,
    // N - k, kN + k (v takes the added number, scale the factor).
    constexpr bool numberOrParameter(Cursor& c, std::int64_t& v, bool& parameter, std::int32_t& scale) {
        parameter = false;
        scale = 1;
        if (c.number(v)) return true;
        if (blockParameter_.empty()) return false;
        Cursor save = c;
        const std::string_view w = c.word();
        if (w.size() < blockParameter_.size() || w.substr(w.size() - blockParameter_.size()) != blockParameter_) {
            c = save;
            return false;
        }
        std::int64_t factor = 1;
        if (w.size() > blockParameter_.size()) {
            Cursor digits{w.substr(0, w.size() - blockParameter_.size())};
            if (!digits.number(factor) || !digits.atEnd() || factor > 0xFFFF) {
                c = save;
                return false;
            }
        }
        parameter = true;
        scale = static_cast<std::int32_t>(factor);
        v = 0;
        Cursor sign = c;
        if (c.eat('+') || c.eat('-')) {
            const bool minus = c.text[c.at - 1] == '-';
            std::int64_t k = 0;
            if (!c.number(k)) {
                c = sign;
                return true;
            }
            v = minus ? -k : k;
        }
        return true;
    }
    constexpr bool numberOrParameter(Cursor& c, std::int64_t& v, bool& parameter) {
        std::int32_t scale = 1;
        return numberOrParameter(c, v, parameter, scale);
    }

    constexpr bool path(Cursor& c, Setting& s) {
        std::int64_t tag = 0;
        s.depth = 0;
        do {
            if (!c.number(tag) || tag < 1 || tag > 255 || s.depth == 4) return false;
            s.path[s.depth++] = static_cast<std::uint8_t>(tag);
            if (c.at >= c.text.size() || c.text[c.at] != '.') break;
            ++c.at;
        } while (true);
        if (row().type != RowType::kBlock) {
            if (s.depth == 1) return s.path[0] <= 12;
            return kindHolds(row().kind, s.path[0]);
        }
        return true;
    }

    // Items of a braced list; false on a bad item.
    constexpr bool items(Cursor& c, Setting& s) {
        s.first = static_cast<std::uint16_t>(out_.valueCount);
        s.count = 0;
        if (c.eat('}')) return true;
        bool first = true;
        do {
            ItemKind kind = ItemKind::kNumber;
            std::int64_t a = 0;
            std::int64_t b = -1;
            bool pa = false;
            std::int32_t scale = 1;
            if (c.keyword("codec")) {
                kind = ItemKind::kCodec;
                if (!numberOrParameter(c, a, pa)) return false;
                if (c.eat('(')) {
                    if (!c.number(b) || !c.eat(')')) return false;
                }
            } else {
                if (!numberOrParameter(c, a, pa, scale)) return false;
                if (c.at < c.text.size() && c.text[c.at] == 'x') {
                    ++c.at;
                    kind = ItemKind::kResolution;
                    if (!c.number(b)) return false;
                }
            }
            if (!first && kind != s.items) return false;
            s.items = kind;
            first = false;
            std::int64_t last = a;
            if (kind == ItemKind::kNumber && !pa && c.keyword("to")) {
                if (!c.number(last) || last <= a || last - a > 4000) return false;
            }
            for (std::int64_t v = a; v <= last && s.count <= 4000; ++v) {
                addValue(v, pa, scale);
                if (kind != ItemKind::kNumber) addValue(b);
                ++s.count;
            }
            if (s.count > 4000) {
                fail(Error::kTooLong);
                return false;
            }
        } while (c.eat(','));
        return c.eat('}');
    }

    // Codes after an opening brace up to the closing one; `a to b` stands
    // for every code from a to b.
    constexpr bool codeList(Cursor& c, std::uint16_t& first, std::uint16_t& count) {
        first = static_cast<std::uint16_t>(out_.valueCount);
        count = 0;
        std::int64_t v = 0;
        do {
            if (!c.number(v)) return false;
            std::int64_t last = v;
            if (c.keyword("to")) {
                if (!c.number(last) || last <= v || last - v > 4000) return false;
            }
            for (std::int64_t code = v; code <= last; ++code) {
                addValue(code);
                if (++count > 8000) return false;
            }
        } while (c.eat(','));
        return c.eat('}');
    }

    constexpr bool numberList(Cursor& c, Condition& k) {
        if (!c.keyword("in") || !c.eat('{')) return failed(Error::kSyntax);
        if (!codeList(c, k.first, k.count)) return failed(Error::kBadNumber);
        return true;
    }

    constexpr bool conditionPart(Cursor& c, Condition& k) {
        if (isDigit(c.peek())) {
            // The value a field holds when the setting runs: PATH == V.
            Setting field;
            if (!path(c, field)) return failed(Error::kBadPath);
            std::int64_t v = 0;
            if (!c.operatorText("==") || !c.number(v)) return failed(Error::kSyntax);
            k.when = When::kFieldIs;
            k.arg = field.depth;
            k.first = static_cast<std::uint16_t>(out_.valueCount);
            for (std::uint8_t i = 0; i < field.depth; ++i) addValue(field.path[i]);
            addValue(v);
            k.count = static_cast<std::uint16_t>(field.depth + 1);
            return true;
        }
        const std::string_view subject = c.word();
        if (subject == "last") {
            if (!c.keyword("code")) return failed(Error::kSyntax);
            k.when = c.keyword("not") ? When::kLastCodeNotIn : When::kLastCodeIn;
            return numberList(c, k);
        }
        // A read section sees no constructor argument.
        if (readSection_ && subject != "oem" && subject != "variant") return failed(Error::kUnknownArgument);
        if (subject == "model" || subject == "oem" || (subject == "variant" && c.peek() != '=' && c.peek() != '!')) {
            const bool negated = c.keyword("not");
            if (subject == "model") k.when = negated ? When::kModelNotIn : When::kModelIn;
            else if (subject == "oem") k.when = negated ? When::kOemNotIn : When::kOemIn;
            else k.when = negated ? When::kVariantNotIn : When::kVariantIn;
            return numberList(c, k);
        }
        if (subject == "variant" || subject == "desc") {
            std::int64_t byte = 0;
            if (subject == "desc") {
                if (!c.number(byte) || byte < 0 || byte > 3) return failed(Error::kBadValue);
            }
            const bool equal = c.operatorText("==");
            if (!equal && !c.operatorText("!=")) return failed(Error::kSyntax);
            std::int64_t v = 0;
            if (!c.number(v)) return failed(Error::kSyntax);
            if (subject == "desc") k.when = equal ? When::kDescIs : When::kDescIsNot;
            else k.when = equal ? When::kVariantIs : When::kVariantIsNot;
            k.arg = static_cast<std::uint8_t>(byte);
            k.first = addValue(v);
            k.count = 1;
            return true;
        }
        if (subject == "resolutions") {
            if (row().type != RowType::kBlock && !row().resolutions) return failed(Error::kUnknownArgument);
            if (c.keyword("given")) k.when = When::kResolutionsGiven;
            else if (c.keyword("empty")) k.when = When::kResolutionsEmpty;
            else return failed(Error::kSyntax);
            return true;
        }
        const int a = argOf(subject);
        if (a < 0) return failed(Error::kSyntax);
        if (row().type != RowType::kBlock && (row().takes & (1u << a)) == 0) return failed(Error::kUnknownArgument);
        k.arg = static_cast<std::uint8_t>(a);
        if (c.keyword("set")) k.when = When::kArgSet;
        else if (c.keyword("clear")) k.when = When::kArgClear;
        else if (c.operatorText("==") || c.operatorText("!=")) {
            k.when = c.text[c.at - 2] == '=' ? When::kArgIs : When::kArgIsNot;
            std::int64_t v = 0;
            if (!c.number(v)) return failed(Error::kBadNumber);
            k.first = addValue(v);
            k.count = 1;
        } else return failed(Error::kSyntax);
        return true;
    }

    // `if A`, `if A and B`, `unless A`, `unless A and B`.
    constexpr void condition(Cursor& c, Setting& s) {
        if (c.atEnd()) return;
        if (c.keyword("unless")) s.unless = true;
        else if (!c.keyword("if")) return fail(Error::kSyntax);
        Condition first;
        if (!conditionPart(c, first)) return;
        s.when = first.when;
        s.whenArg = first.arg;
        s.whenFirst = first.first;
        s.whenCount = first.count;
        if (c.keyword("and") && !conditionPart(c, s.also)) return;
        if (out_.error == Error::kNone && !c.atEnd()) fail(Error::kSyntax);
    }

    constexpr void push(const Setting& s) {
        if (out_.settingCount >= 0xFFFF) return fail(Error::kTooLong);
        out_.setting(out_.settingCount++) = s;
        row().count = static_cast<std::uint16_t>(out_.settingCount - row().first);
    }

    constexpr void setting(Cursor& c) {
        Setting s;
        s.line = line_;
        s.read = readSection_;
        if (c.keyword("apply")) {
            const std::string_view step = c.word();
            s.op = Op::kStep;
            constexpr std::string_view preset = "applyEncodingPreset";
            if (step.substr(0, preset.size()) == preset && step.size() > preset.size()) {
                Cursor n{step.substr(preset.size())};
                std::int64_t v = 0;
                if (!n.number(v) || !n.atEnd()) return fail(Error::kUnknownStep);
                if (row().type != RowType::kBlock && !isCameraKind(row().kind)) return fail(Error::kUnknownStep);
                s.arg = static_cast<std::uint8_t>(Step::kEncodingPreset);
                s.first = addValue(v);
                s.count = 1;
            } else if (step == "adjustRemoteAdminCapsForOem") {
                s.arg = static_cast<std::uint8_t>(Step::kOemAdjust);
            } else if (step == "expandMask") {
                s.arg = static_cast<std::uint8_t>(Step::kExpandMask);
            } else if (step == "reportUnsupportedModel") {
                s.arg = static_cast<std::uint8_t>(Step::kUnsupportedModel);
            } else {
                return fail(Error::kUnknownStep);
            }
            // A read builds nothing: it neither reports the model nor presets
            // encodings from what a constructor was given.
            if (readSection_ && (s.arg == static_cast<std::uint8_t>(Step::kEncodingPreset) ||
                                 s.arg == static_cast<std::uint8_t>(Step::kUnsupportedModel))) {
                return fail(Error::kUnknownStep);
            }
            if (c.keyword("unset")) {
                // A derived series leaves out its base's step of that kind.
                const Row& r = row();
                if (r.type != RowType::kSeries || r.derive != Derive::kExcept || readSection_) {
                    return fail(Error::kUnsetOutsideDerived);
                }
                s.op = Op::kUnset;
                s.first = 0;
                s.count = 0;
            }
            condition(c, s);
            return push(s);
        }
        if (c.keyword("use")) {
            // A block may look at constructor arguments, which a read has not.
            if (readSection_) return fail(Error::kUnknownArgument);
            const std::int16_t block = findRow(c.word());
            if (block < 0 || out_.row(static_cast<std::size_t>(block)).type != RowType::kBlock) {
                return fail(Error::kUnknownRow);
            }
            s.op = Op::kUse;
            s.first = addValue(block);
            s.count = 1;
            if (c.eat('(')) {
                std::int64_t v = 0;
                bool pa = false;
                std::int32_t scale = 1;
                if (!numberOrParameter(c, v, pa, scale) || !c.eat(')')) return fail(Error::kBadValue);
                addValue(v, pa, scale);
                s.count = 2;
            }
            condition(c, s);
            return push(s);
        }
        // Paths: one, a range (to), or a list (commas).
        Setting paths[64];
        std::size_t n = 0;
        if (!path(c, paths[n++])) return fail(Error::kBadPath);
        if (c.keyword("to")) {
            Setting last;
            if (!path(c, last) || last.depth != paths[0].depth) return fail(Error::kBadPath);
            for (std::uint8_t i = 0; i + 1 < last.depth; ++i) {
                if (last.path[i] != paths[0].path[i]) return fail(Error::kBadPath);
            }
            const std::uint8_t d = static_cast<std::uint8_t>(last.depth - 1);
            if (last.path[d] <= paths[0].path[d] || last.path[d] - paths[0].path[d] >= 63) return fail(Error::kBadPath);
            for (unsigned t = paths[0].path[d] + 1u; t <= last.path[d]; ++t) {
                paths[n] = paths[0];
                paths[n++].path[d] = static_cast<std::uint8_t>(t);
            }
        } else {
            while (c.eat(',')) {
                if (n == 64 || !path(c, paths[n++])) return fail(Error::kBadPath);
            }
        }
        // The operation.
        if (c.keyword("unset")) {
            s.op = Op::kUnset;
            const Row& r = row();
            if (r.type == RowType::kModel || r.derive != Derive::kExcept || readSection_) {
                return fail(Error::kUnsetOutsideDerived);
            }
        } else if (c.keyword("bit")) {
            std::int64_t bit = 0;
            if (!c.number(bit) || bit < 0 || bit > 31) return fail(Error::kBadValue);
            if (c.keyword("set")) s.op = Op::kBitSet;
            else if (c.keyword("cleared")) s.op = Op::kBitClear;
            else return fail(Error::kSyntax);
            s.arg = static_cast<std::uint8_t>(bit);
            for (std::size_t i = 0; i < n; ++i) {
                if (!isMask(row().kind, paths[i])) return fail(Error::kBadOperation);
            }
        } else if (c.keyword("fallback")) {
            // Tag 15 of the kind's administration record (a block's: of any record).
            const bool admin = row().type == RowType::kBlock || paths[0].path[0] == adminTag(row().kind);
            if (n != 1 || paths[0].depth != 2 || !admin || paths[0].path[1] != 15) return fail(Error::kBadOperation);
            std::int64_t v = 0;
            if (!c.operatorText("=") || !c.number(v)) return fail(Error::kBadValue);
            s.op = Op::kFallback;
            s.first = addValue(v);
            s.count = 1;
        } else if (c.operatorText("+=") || c.operatorText("-=")) {
            s.op = c.text[c.at - 2] == '+' ? Op::kAdd : Op::kRemove;
            if (!c.eat('{') || !items(c, s)) return fail(Error::kBadValue);
            if (s.count == 0) return fail(Error::kBadValue);
        } else if (c.operatorText("=")) {
            if (c.eat('{')) {
                if (!items(c, s)) return fail(Error::kBadValue);
                s.op = s.count == 0 ? Op::kClear : Op::kFill;
            } else if (readSection_ && (c.keyword("descriptor") || c.keyword("resolutions") || c.keyword("byte"))) {
                return fail(Error::kUnknownArgument);  // a read has no constructor arguments
            } else if (c.keyword("descriptor")) {
                std::int64_t byte = 0;
                if (!c.keyword("byte") || !c.number(byte) || byte < 0 || byte > 3) return fail(Error::kBadValue);
                s.op = Op::kDescriptor;
                s.arg = static_cast<std::uint8_t>(byte);
            } else if (c.keyword("resolutions")) {
                if (row().type != RowType::kBlock && !row().resolutions) return fail(Error::kUnknownArgument);
                s.op = Op::kResolutions;
            } else if (c.keyword("byte")) {
                const int a = argOf(c.word());
                if (a < 0) return fail(Error::kBadValue);
                if (row().type != RowType::kBlock && (row().takes & (1u << a)) == 0) return fail(Error::kUnknownArgument);
                s.op = Op::kByte;
                s.arg = static_cast<std::uint8_t>(a);
            } else {
                std::int64_t v = 0;
                bool pa = false;
                std::int32_t scale = 1;
                if (!numberOrParameter(c, v, pa, scale)) return fail(Error::kBadValue);
                s.op = Op::kSet;
                s.first = addValue(v, pa, scale);
                s.count = 1;
                c.keyword("each");
            }
        } else {
            return fail(Error::kSyntax);
        }
        condition(c, s);
        if (out_.error != Error::kNone) return;
        for (std::size_t i = 0; i < n; ++i) {
            Setting one = s;
            one.path = paths[i].path;
            one.depth = paths[i].depth;
            push(one);
        }
    }
};

// Counts what a parse needs; writes nothing.
struct Counter {
    std::size_t rowCount = 0;
    std::size_t settingCount = 0;
    std::size_t valueCount = 0;
    Error error = Error::kNone;
    std::uint16_t line = 0;
    Row rows[kMaxRows]{};  // names and kinds, for the lookups the parse makes
    Setting scratch{};
    Value scratchValue{};

    constexpr Row& row(std::size_t i) { return rows[i < kMaxRows ? i : kMaxRows - 1]; }
    constexpr Setting& setting(std::size_t) { return scratch; }
    constexpr Value& value(std::size_t) { return scratchValue; }
};

template <Counts C>
struct Writer {
    Family<C>& f;
    std::size_t& rowCount = f.rowCount;
    std::size_t& settingCount = f.settingCount;
    std::size_t& valueCount = f.valueCount;
    Error& error = f.error;
    std::uint16_t& line = f.line;

    constexpr Row& row(std::size_t i) { return f.rows[i < C.rows ? i : C.rows]; }
    constexpr Setting& setting(std::size_t i) { return f.settings[i < C.settings ? i : C.settings]; }
    constexpr Value& value(std::size_t i) { return f.values[i < C.values ? i : C.values]; }
};

}  // namespace Detail

// The sizes a parse of text needs, or its first error.
constexpr Counts count(std::string_view text) {
    Detail::Counter counter;
    Detail::Parser<Detail::Counter> parser(text, counter);
    parser.run();
    return Counts{counter.rowCount, counter.settingCount, counter.valueCount, counter.error, counter.line};
}

template <Counts C>
constexpr Family<C> parse(std::string_view text) {
    Family<C> family;
    if (C.error != Error::kNone) {
        family.error = C.error;
        family.line = C.line;
        return family;
    }
    Detail::Writer<C> writer{family};
    Detail::Parser<Detail::Writer<C>> parser(text, writer);
    parser.run();
    return family;
}

// Instantiating G2ModelTextCheck<line, error> with a line other than 0 fails
// the build, and the compiler's message names the family file's line and
// the error: "incomplete type 'G2ModelTextErrorAt<37, Error::kBadPath>'".
template <std::uint16_t Line, Error E>
struct G2ModelTextErrorAt;
template <Error E>
struct G2ModelTextErrorAt<0, E> {
    static constexpr bool ok = true;
};

}  // namespace Ovix::G2ModelText

namespace Ovix {

// One family file, parsed.
struct G2ModelFamily {
    const char* file;  // the data file, for messages
    std::string_view text;
    std::span<const G2ModelText::Row> rows;
    std::span<const G2ModelText::Setting> settings;
    std::span<const G2ModelText::Value> values;
};

namespace G2ModelText {

// The family whose text is Text, parsed when the unit that names it
// compiles; a bad line fails that unit's build.
template <const std::string_view& Text>
struct Parsed {
    static constexpr Counts kCounts = count(Text);
    static constexpr Family<kCounts> kFamily = parse<kCounts>(Text);
    static_assert(G2ModelTextErrorAt<kFamily.line, kFamily.error>::ok);
};

template <const std::string_view& Text>
G2ModelFamily familyOf(const char* file) {
    constexpr const auto& family = Parsed<Text>::kFamily;
    return {file, Text, {family.rows.data(), family.rowCount}, {family.settings.data(), family.settingCount},
            {family.values.data(), family.valueCount}};
}

}  // namespace G2ModelText

}  // namespace Ovix
