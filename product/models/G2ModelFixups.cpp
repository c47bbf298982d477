// The read fix-ups of the series: what older firmware reports wrongly or
// leaves out, recomputed after every read from the model-code list, the OEM
// code and the firmware version texts. An empty model-code list matches no
// code: the steps that depend on the last code are left out, the others run.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>
#include <utility>
#include <unordered_set>

#include "product/caps/G2ProductInfoCaps.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "product/models/G2ModelKit.h"

namespace Ovix {

namespace {

using Camera = G2ProductInfo_IpCamera;
using VCodec = G2ProductInfoCaps::VideoCodecInfo::Codec;
using ACodec = G2ProductInfoCaps::AudioCodecInfo::Codec;

std::optional<std::uint32_t> lastCode(const G2ProductInfo& p) {
    if (p.modelCodes.empty()) return std::nullopt;
    return p.modelCodes.back();
}

bool lastIn(const G2ProductInfo& p, std::uint32_t first, std::uint32_t last) {
    const std::optional<std::uint32_t> code = lastCode(p);
    return code && *code >= first && *code <= last;
}

template <class T>
void setIfZero(T& field, T value) {
    if (field == 0) field = value;
}

// 72.1 = {codec 4} becomes {codec 4, codec 5}.
void completeAudioCodecs(Camera& c) {
    auto& codecs = c.audioCodecInfo.codecs;
    if (codecs.size() == 1 && codecs.begin()->id == 4) codecs.insert(ACodec(5));
}

// ---- camera series 50000 --------------------------------------------------------------------------

bool inGroupA(std::uint32_t code) {
    return (code >= 50001 && code <= 50006) || (code >= 50021 && code <= 50026);
}
bool isS50000Model(std::uint32_t code) {
    return (code >= 50001 && code <= 50006) || (code >= 50011 && code <= 50016) || (code >= 50021 && code <= 50026);
}

// The preset the constructor applies for a model code (0: none).
int presetOf50000(std::uint32_t code) {
    switch (code) {
        case 50001: case 50002: case 50011: case 50012: return 4;
        case 50003: case 50004: case 50013: case 50014: return 3;
        case 50005: case 50006: case 50015: case 50016: return 2;
        case 50022: return 13;
        case 50024: return 12;
        case 50026: return 11;
        default: return 0;
    }
}

void applyPreset(Camera& c, int preset) {
    switch (preset) {
        case 2: c.applyEncodingPreset2(); break;
        case 3: c.applyEncodingPreset3(); break;
        case 4: c.applyEncodingPreset4(); break;
        case 11: c.applyEncodingPreset11(); break;
        case 12: c.applyEncodingPreset12(); break;
        case 13: c.applyEncodingPreset13(); break;
        case 14: c.applyEncodingPreset14(); break;
        case 21: c.applyEncodingPreset21(); break;
        case 42: c.applyEncodingPreset42(); break;
        default: break;
    }
}

void fixupS50000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    const std::optional<std::uint32_t> last = lastCode(*c);
    const bool v100 = c->softwareVersion == G2String(u"1.0.0");
    const bool v110 = c->softwareVersion == G2String(u"1.1.0");
    auto& events = c->eventCaps.list1;
    if (last && isS50000Model(*last)) {
        if (v100) c->remoteWatchCaps.flag1 = false;
        if (v110 && !events.contains(500000)) events.insert({500000, 500001});
        if (!events.contains(3)) events.insert({3, 4});
        if (!events.contains(300000)) events.insert(300000);
        if (v110) completeAudioCodecs(*c);
        auto& admin = c->remoteAdminCaps;
        setIfZero<std::uint8_t>(admin.value2, 2);
        if (!admin.flag3) admin.flag3 = true;
        if (!admin.flag4) admin.flag4 = true;
        c->remoteRecordCaps.flag3 = false;
        auto& video = c->videoCodecInfo.codecs;
        if (video.size() == 3) std::erase_if(video, [](const VCodec& v) { return v.id == 3; });
        auto& search = c->remoteSearchCaps.list7;
        if (search.empty()) {
            search.insert({1, 2, 100, 203});
            if (events.contains(500000)) search.insert({500000, 500001});
        }
        if (c->remoteAccessCaps.mask == 0) c->remoteAccessCaps.mask = inGroupA(*last) ? 13778 : 13650;
    }
    if (c->encodingPerformanceCaps.encodingPreset == 0 && last) applyPreset(*c, presetOf50000(*last));
}

// ---- camera series 130000 and 170000 -------------------------------------------------------------

void fixupS130000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    if (lastIn(*c, 130001, 130006)) {
        completeAudioCodecs(*c);
        if (c->softwareVersion == G2String(u"1.1.0")) {
            c->remoteAccessableCaps.flag3 = true;
            c->remoteAccessableCaps.flag4 = true;
        }
        setIfZero<std::uint8_t>(c->remoteAdminCaps.value2, 2);
        c->remoteAdminCaps.flag4 = true;
        setIfZero<std::uint32_t>(c->remoteAccessCaps.mask, 1490);
    }
    auto& enc = c->encodingPerformanceCaps;
    if (enc.encodingPreset == 0) {
        enc.encodingPreset = 2;
        enc.list11.insert({2, 1});
        enc.list12.insert({2, 4});
    }
}

void fixupS170000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    if (c->remoteAccessCaps.mask == 0 && lastIn(*c, 170001, 170006)) c->remoteAccessCaps.mask = 1234;
}

// ---- encoder series 370000 ---------------------------------------------------------------------------

void fixupS370000(G2ProductInfo& product) {
    auto* e = dynamic_cast<G2ProductInfo_VideoEncoder*>(&product);
    if (e == nullptr) return;
    auto& admin = e->remoteAdminCaps;
    if (admin.list23.empty()) admin.list23.insert(103);
    if (e->oem == 220 && e->remoteAccessableCaps.flag9) {
        e->remoteAccessableCaps.flag9 = false;
        e->remoteRecordCaps.flag1 = true;
        e->remoteRecordCaps.flag2 = false;
        e->remoteRecordCaps.flag3 = false;
    }
    admin.value20 = 2;
    if (admin.list28.empty()) admin.list28.insert({0, 1});
}

// ---- the older recorder line: series 110000, 111000, 111200, 120000, 90000, 91000, 91100, 60000 ------

using Server = G2ProductInfo_VideoServer;

// ---- network recorder series 380000, 290000, 270000 and 240000 to 243000 -------------------------
// The network recorder's keyed reader forwards to the hybrid recorder's and
// its packed reader is the hybrid recorder's: both forms reach the same
// fix-up.

// 80.12, when the device sent 0, by the last code (0: no default).
void defaultHybridCount(G2ProductInfo_NVR& n, std::uint8_t (*countOf)(std::uint32_t)) {
    const std::optional<std::uint32_t> last = lastCode(n);
    if (!last || n.hybridDeviceCaps.value12 != 0) return;
    n.hybridDeviceCaps.value12 = countOf(*last);
}

void defaultAdminModes(G2ProductInfo_NVR& n) {
    if (n.remoteAdminCaps.list28.empty()) n.remoteAdminCaps.list28.insert({0, 1});
}

void fixupS380000(G2ProductInfo& product) {
    auto* n = dynamic_cast<G2ProductInfo_NVR*>(&product);
    if (n == nullptr) return;
    defaultAdminModes(*n);
    if (n->oem == 540 && n->remoteSearchCaps.value16 == 0) n->remoteSearchCaps.value16 = 1;
}

void fixupS290000(G2ProductInfo& product) {
    auto* n = dynamic_cast<G2ProductInfo_NVR*>(&product);
    if (n == nullptr) return;
    defaultHybridCount(*n, [](std::uint32_t code) -> std::uint8_t {
        return code == 290001 ? 8 : code == 290002 ? 16 : 0;
    });
    defaultAdminModes(*n);
}

void fixupS270000(G2ProductInfo& product) {
    auto* n = dynamic_cast<G2ProductInfo_NVR*>(&product);
    if (n == nullptr || !lastIn(*n, 270001, 270002)) return;
    if (n->softwareVersion == G2String(u"1.1.0") || n->softwareVersion == G2String(u"1.2.0")) {
        n->remoteSearchCaps.value10 = 1;
    }
    if (n->oem == 3) n->remoteAccessableCaps.flag4 = false;
    defaultHybridCount(*n, [](std::uint32_t code) -> std::uint8_t { return code == 270001 ? 4 : 1; });
}

// Devices of the 470000 series with software "1.2.0" (exactly) send 66.6
// without 11; OEM codes 200 and 520 keep what they send.
void fixupS470000(G2ProductInfo& product) {
    auto* h = dynamic_cast<G2ProductInfo_HybridDVR*>(&product);
    if (h == nullptr || h->oem == 200 || h->oem == 520) return;
    if (h->softwareVersion == G2String(u"1.2.0")) h->remoteRecordCaps.list6.insert(11);
}

void fixupS240000(G2ProductInfo& product) {
    auto* n = dynamic_cast<G2ProductInfo_NVR*>(&product);
    if (n == nullptr) return;
    if (lastIn(*n, 240001, 240010)) defaultHybridCount(*n, [](std::uint32_t) -> std::uint8_t { return 8; });
    auto& access = n->remoteAccessableCaps;
    if (access.flag14) access.list19.insert(0);
    if (n->oem == 520) std::erase(n->cloudSupportCaps.list1, std::uint8_t{0});
    if (n->remoteAdminCaps.value21 <= 1) {
        for (std::int32_t code : {400002, 400003}) n->eventCaps.list1.erase(code);
        for (std::int32_t code : {400002, 400003}) n->remoteSearchCaps.list7.erase(code);
    }
    if (n->oem != 520 && n->oem != 200 && n->softwareVersion == G2String(u"3.2.0")) {
        n->remoteRecordCaps.list6.insert(11);
    }
    if (access.value23 == 0) {
        access.value23 = 1;
        access.list24.insert(0);
    }
}

void fixupS241000(G2ProductInfo& product) {
    auto* n = dynamic_cast<G2ProductInfo_NVR*>(&product);
    if (n == nullptr || !lastIn(*n, 241001, 241003)) return;
    defaultHybridCount(*n, [](std::uint32_t code) -> std::uint8_t { return code == 241001 ? 4 : 8; });
}

// Also the fix-up of series 243000, whose reads run the same steps.
void fixupS242000(G2ProductInfo& product) {
    auto* n = dynamic_cast<G2ProductInfo_NVR*>(&product);
    if (n == nullptr) return;
    if (lastIn(*n, 242001, 242003)) {
        defaultHybridCount(*n, [](std::uint32_t code) -> std::uint8_t { return code == 242001 ? 4 : 8; });
    }
    if (n->oem != 520 && n->oem != 200 && n->softwareVersion == G2String(u"2.2.0")) {
        n->remoteRecordCaps.list6.insert(11);
    }
}

// ---- camera series 220000, 210000 and 180000 ------------------------------------------------

// An empty 73.23 takes its one default.
void defaultAdminMode(Camera& c, std::uint8_t mode) {
    if (c.remoteAdminCaps.list23.empty()) c.remoteAdminCaps.list23.insert(mode);
}

struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
    int preset;
};

// ---- camera series of the 230000 to 600000 range ----------------------------------------------------

// The preset a model's constructor applies, for the codes first to last.
struct PresetOfCodes {
    std::uint32_t first;
    std::uint32_t last;
    int preset;
};

// 81.10 = 0 (a device that sent no encoding values) takes the preset of the
// last code again; any other code, or a list without one, gets none.
void restorePreset(Camera& c, std::span<const PresetOfCodes> codes) {
    const std::optional<std::uint32_t> last = lastCode(c);
    if (c.encodingPerformanceCaps.encodingPreset != 0 || !last) return;
    for (const PresetOfCodes& p : codes) {
        if (*last >= p.first && *last <= p.last) return applyPreset(c, p.preset);
    }
}


// The fix-up most of these series share: the 73.23 default, then the preset.
template <std::uint8_t AdminMode, const auto& Presets>
void restoreAdminModeAndPreset(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    defaultAdminMode(*c, AdminMode);
    restorePreset(*c, Presets);
}

constexpr PresetOfCodes kPresets230000[] = {{230001, 230001, 12}, {230002, 230003, 13}, {230004, 230005, 12},
                                            {230006, 230006, 13}};
constexpr PresetOfCodes kPresets300000[] = {{300001, 300006, 12}, {300007, 300010, 13}, {300011, 300011, 12},
                                            {300012, 300012, 13}};
constexpr PresetOfCodes kPresets310000[] = {{310001, 310001, 13}, {310002, 310002, 12}, {310003, 310003, 13},
                                            {310004, 310004, 12}, {310005, 310007, 13}};
// 320013 has no model class.
constexpr PresetOfCodes kPresets320000[] = {{320001, 320006, 13}, {320007, 320009, 12}, {320010, 320012, 13},
                                            {320014, 320026, 13}};
constexpr PresetOfCodes kPresets330000[] = {{330001, 330003, 21}};
constexpr PresetOfCodes kPresets360000[] = {{360001, 360001, 12}, {360002, 360002, 13}};
constexpr PresetOfCodes kPresets390000[] = {{390001, 390001, 42}};
constexpr PresetOfCodes kPresets400000[] = {{400001, 400002, 21}};
constexpr PresetOfCodes kPresets420000[] = {{420001, 420003, 21}};
constexpr PresetOfCodes kPresets500000[] = {{500001, 500001, 13}};
constexpr PresetOfCodes kPresets520000[] = {{520001, 520001, 21}};

void fixupS600000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    if (c->oem == 510 && c->remoteAccessableCaps.value16 == 0) c->remoteAccessableCaps.value16 = 1;
    if (c->encodingPerformanceCaps.encodingPreset == 31) c->encodingPerformanceCaps.list12.erase(33);
}

void fixupS420000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    restoreAdminModeAndPreset<102, kPresets420000>(*c);
    if (lastIn(*c, 420001, 420004)) c->remotePtzCaps.value4 = 1;
}

void fixupS391000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    defaultAdminMode(*c, 103);
    if (lastIn(*c, 391001, 391001)) c->remotePtzCaps.value4 = 1;
}

void fixupS393000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    defaultAdminMode(*c, 103);
    c->remoteRecordCaps.list5.insert(7);
    if (c->vaAnalyzeCaps.value1 != 0) c->vaAnalyzeCaps.value4 = 2;
}

void fixupS320000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    const std::optional<std::uint32_t> last = lastCode(*c);
    auto lastIsOneOf = [&](std::initializer_list<std::uint32_t> codes) {
        return last && std::find(codes.begin(), codes.end(), *last) != codes.end();
    };
    defaultAdminMode(*c, 101);
    if (lastIsOneOf({320002, 320003, 320008}) && c->deviceCaps.value5 != 0) c->remoteAccessCaps.mask |= 1u << 8;
    restorePreset(*c, kPresets320000);
    if (lastIn(*c, 320001, 320026) &&
        !lastIsOneOf({320005, 320011, 320013, 320014, 320015, 320016, 320017, 320023, 320025})) {
        c->remotePtzCaps.value4 = 1;
    }
}

void fixupS230000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    defaultAdminMode(*c, 101);
    c->audioCodecInfo.codecs.insert(ACodec(14));
    restorePreset(*c, kPresets230000);
}

// The encoding group of a 220000 model code, named by its preset (0: none).
int encodingGroup220000(std::uint32_t code) {
    static constexpr CodeRange kGroups[] = {
        {220001, 220002, 11}, {220003, 220004, 12}, {220005, 220006, 11}, {220007, 220010, 12},
        {220011, 220012, 13}, {220013, 220014, 11}, {220015, 220018, 12}, {220019, 220020, 13},
        {220021, 220021, 12}, {220022, 220022, 13}, {220023, 220024, 11}, {220025, 220027, 12},
        {220028, 220028, 13}, {220030, 220030, 13}, {220031, 220032, 11}, {220033, 220034, 12},
        {220035, 220036, 11}, {220037, 220040, 12}, {220041, 220042, 13}, {220043, 220044, 11},
        {220045, 220048, 12}, {220049, 220050, 13}, {220051, 220051, 12}, {220052, 220052, 13},
        {220053, 220054, 11}, {220055, 220057, 12}, {220058, 220058, 13}, {220060, 220062, 13},
        {220066, 220066, 13}, {220067, 220070, 12}, {220071, 220089, 13}, {220091, 220091, 13},
        {221001, 221005, 14},
    };
    for (const CodeRange& r : kGroups) {
        if (code >= r.first && code <= r.last) return r.preset;
    }
    return 0;
}

void fixupS220000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    defaultAdminMode(*c, 101);
    const std::optional<std::uint32_t> last = lastCode(*c);
    if (!last) return;
    if (c->encodingPerformanceCaps.encodingPreset == 0) applyPreset(*c, encodingGroup220000(*last));
    if ((*last >= 220075 && *last <= 220079) || (*last >= 220087 && *last <= 220089)) c->remotePtzCaps.value4 = 1;
}

void fixupS210000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    defaultAdminMode(*c, 101);
    const std::uint32_t last = lastCode(*c).value_or(0);
    if ((last == 210001 || last == 210002) && c->remoteWatchCaps.flag2 && c->remoteAudioCaps.mode == 0) {
        c->remoteAudioCaps.mode = 4;
    }
    auto& mask = c->remoteAccessCaps.mask;
    if (mask == 0) {
        if (last == 210002) mask = 13394;
        else if (last == 210001 || (last >= 210003 && last <= 210011)) mask = c->deviceCaps.value5 != 0 ? 13650 : 13394;
    }
    if (last == 210011) c->audioCodecInfo.codecs.insert(ACodec(14));
    c->remoteSearchCaps.list7.erase(300011);
    auto& enc = c->encodingPerformanceCaps;
    if (enc.encodingPreset != 0) return;
    if (last == 210001 || last == 210002) {
        enc.encodingPreset = 1;
        enc.list11.insert(1);
        enc.list12.insert({1, 2, 4});
    } else if (last >= 210003 && last <= 210006) {
        enc.encodingPreset = 12;
        enc.list11.insert({12, 11});
        enc.list12.insert({14, 13, 12});
    } else if (last >= 210007 && last <= 210011) {
        enc.encodingPreset = 13;
        enc.list11.insert({13, 12, 11});
        enc.list12.insert({14, 13});
    }
}

void fixupS180000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    defaultAdminMode(*c, 101);
    const std::uint32_t last = lastCode(*c).value_or(0);
    if ((last == 180019 || last == 180020) && c->deviceCaps.value5 != 0) c->remoteAccessCaps.mask |= 1u << 8;
    if ((last == 180011 || last == 180012 || last == 180019 || last == 180020) && c->remotePtzCaps.flag1) {
        c->remotePtzCaps.flag1 = false;
    }
    if (c->encodingPerformanceCaps.encodingPreset != 0) return;
    switch (last) {
        case 180009: case 180010: c->applyEncodingPreset11(); break;
        case 180001: case 180003: case 180005: case 180007: case 180011: case 180013: case 180015: case 180016:
            c->applyEncodingPreset12();
            break;
        case 180002: case 180004: case 180006: case 180008: case 180012: case 180014: case 180017: case 180018:
        case 180019: case 180020:
            c->applyEncodingPreset13();
            break;
        default: break;
    }
}

// ---- camera series 670000, 570000 and 430000 --------------------------------------------------

void fixupS670000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    if (!c->remoteWatchCaps.list14.empty()) c->remoteWatchCaps.list14.insert(4);
}

void fixupS570000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    c->encodingPerformanceCaps.list11.erase(31);
}

void fixupS430000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    defaultAdminMode(*c, 101);
    if (lastCode(*c) != 430001u) return;
    if (c->encodingPerformanceCaps.encodingPreset == 0) c->applyEncodingPreset13();
    c->remotePtzCaps.value4 = 1;
}

// ---- the camera series of 490000 to 920000 ---------------------------------------------------------

// Their fix-ups are made of the same steps, run in this order.
struct CameraSteps {
    bool admin103 = false;  // an empty 73.23 becomes {103}
    bool drop33 = false;    // 81.12 loses 33
    bool ipMode = false;    // a 42.1 of 1 makes 42.2 1 (the kind's reader has copied 80.2 into 42.1)
    bool watch4 = false;    // a 65.14 that holds anything also holds 4
    // 63.4 becomes 1 when the last code lies in one of these ranges.
    std::array<std::pair<std::uint32_t, std::uint32_t>, 2> ptz{};
};

template <CameraSteps S>
void cameraFixup(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    if (S.admin103 && c->remoteAdminCaps.list23.empty()) c->remoteAdminCaps.list23.insert(103);
    if (S.drop33) c->encodingPerformanceCaps.list12.erase(33);
    if (S.ipMode && c->ipModeCaps.value1 == 1) c->ipModeCaps.value2 = 1;
    if (S.watch4 && !c->remoteWatchCaps.list14.empty()) c->remoteWatchCaps.list14.insert(4);
    for (const auto& [first, last] : S.ptz) {
        if (first != 0 && lastIn(*c, first, last)) c->remotePtzCaps.value4 = 1;
    }
}

constexpr CameraSteps ptzIn(std::uint32_t first, std::uint32_t last, CameraSteps s = {}) {
    s.ptz[0] = {first, last};
    return s;
}

// ---- camera families 1000000, 1020000, 1010000, 1080000 and 1200000 ---------------------------

// Remote watch value 7 follows a search value 2 of 1.
void watchFollowsSearch(Camera& c) {
    if (c.remoteSearchCaps.value2 == 1 && c.remoteWatchCaps.value7 == 0) c.remoteWatchCaps.value7 = 1;
}

bool lastOneOf(const G2ProductInfo& p, std::initializer_list<std::uint32_t> codes) {
    const std::optional<std::uint32_t> code = lastCode(p);
    return code && std::find(codes.begin(), codes.end(), *code) != codes.end();
}

void fixupM1000000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    watchFollowsSearch(*c);
    auto& events = c->eventCaps.list1;
    auto& device = c->deviceCaps;
    if (device.value4 == 0 &&
        (events.contains(1) || lastOneOf(*c, {1000004, 1000005, 1000008, 1000009, 1000010, 1000011}))) {
        device.value4 = 1;
    }
    if (device.value4 != 0 && !events.contains(1)) events.insert({1, 2});
    if (!events.contains(100)) events.insert({100, 101});
    if (device.value2 != 0 && !c->remoteAccessableCaps.flag8) {
        c->remoteAccessCaps.value5 = 1;
        c->remoteAccessableCaps.flag8 = true;
    }
}

void fixupM1020000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr) return;
    watchFollowsSearch(*c);
    auto& events = c->eventCaps.list1;
    if (lastIn(*c, 1021005, 1021008)) {
        if (!events.contains(1)) {
            events.insert({1, 2});
            c->deviceCaps.value4 = 1;
        }
        if (!events.contains(100)) events.insert({100, 101});
    }
    if (c->deviceCaps.value2 != 0 && !c->remoteAccessableCaps.flag8) c->remoteAccessableCaps.flag8 = true;
}

void fixupM1010000(G2ProductInfo& product) {
    if (auto* c = dynamic_cast<Camera*>(&product)) watchFollowsSearch(*c);
}

void fixupM1080000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c != nullptr && !c->eventCaps.list1.contains(100)) c->eventCaps.list1.insert({100, 101});
}

void fixupM1200000(G2ProductInfo& product) {
    auto* c = dynamic_cast<Camera*>(&product);
    if (c == nullptr || c->deviceCaps.value4 != 0) return;
    c->eventCaps.list1.erase(1);
    c->eventCaps.list1.erase(2);
}

// When the codec with the lowest id is one of ids, 72.1 becomes {codec to}.
void replaceAudioCodec(Server& s, std::initializer_list<std::int32_t> ids, std::int32_t to) {
    auto& codecs = s.audioCodecInfo.codecs;
    if (codecs.empty() || std::find(ids.begin(), ids.end(), codecs.begin()->id) == ids.end()) return;
    codecs.clear();
    codecs.insert(ACodec(to));
}

// 73.1 0 -> 1, 73.2 0 -> 2, 73.3 0 -> 1.
void adminDefaults(Server& s) {
    auto& admin = s.remoteAdminCaps;
    admin.flag1 = true;
    setIfZero<std::uint8_t>(admin.value2, 2);
    admin.flag3 = true;
}

// 74.1 = 2 when it is 0 and 61.6 is above 0.
void textSearchDefault(Server& s) {
    if (s.textInSearchCaps.value1 == 0 && s.deviceCaps.value6 > 0) s.textInSearchCaps.value1 = 2;
}

void addEvents(std::unordered_set<std::int32_t>& events, std::initializer_list<std::int32_t> codes) {
    events.insert(codes.begin(), codes.end());
}
void removeEvents(std::unordered_set<std::int32_t>& events, std::initializer_list<std::int32_t> codes) {
    for (std::int32_t code : codes) events.erase(code);
}
// Adds code to 67.7 when 70.1 holds it.
void addEventIfKnown(Server& s, std::int32_t code) {
    if (s.eventCaps.list1.contains(code)) s.remoteSearchCaps.list7.insert(code);
}

void fixupS110000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr || !lastOneOf(*s, {110001})) return;
    replaceAudioCodec(*s, {4, 10}, 7);
    if (s->softwareVersion == u"1.1.0" && s->remoteWatchCaps.flag3) s->remoteWatchCaps.flag3 = false;
    adminDefaults(*s);
    textSearchDefault(*s);
    if (s->oem == 280) s->eventCaps.list1.erase(200005);
    auto& search = s->remoteSearchCaps.list7;
    if (search.empty()) {
        addEvents(search, {1, 2, 100, 201, 202, 203});
        addEventIfKnown(*s, 300);
        addEvents(search, {300001, 300002, 400000, 3, 100002, 200000, 200001, 200003});
        addEventIfKnown(*s, 200005);
        addEvents(search, {300003, 300004});
    } else {
        removeEvents(search, {202, 300004});
    }
}

void fixupS111000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr || !lastOneOf(*s, {111001, 111002})) return;
    replaceAudioCodec(*s, {4, 10}, 7);
    if (s->deviceCaps.value5 == 1) s->deviceCaps.value5 = 2;
    if (s->softwareVersion == u"1.1.0") {
        s->remoteWatchCaps.flag3 = false;
        if (lastOneOf(*s, {111002}) && s->deviceCaps.value4 == 8) s->deviceCaps.value4 = 16;
        if (s->oem == 240) {
            s->remoteAccessableCaps.flag3 = false;
            s->remoteAccessableCaps.flag4 = false;
        }
        if (s->oem == 240 || s->oem == 280 || s->oem == 140) s->eventCaps.list1.erase(200005);
    }
    adminDefaults(*s);
    textSearchDefault(*s);
    auto& search = s->remoteSearchCaps.list7;
    if (!search.empty()) {
        // Code-unit order: a build id that is a proper prefix of the
        // threshold, or empty, sorts before it.
        if (s->softwareVersionDetail < G2String(u"QRD2716")) search.erase(202);
        search.erase(300004);
        return;
    }
    addEvents(search, {1, 2, 100, 201, 203});
    addEventIfKnown(*s, 300);
    addEvents(search, {300001, 300002, 400000, 3, 100002, 200000, 200001, 200003});
    addEventIfKnown(*s, 200005);
    search.insert(300003);
}

void fixupS111200(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr || !lastOneOf(*s, {111201, 111202})) return;
    auto& search = s->remoteSearchCaps.list7;
    if (search.empty()) {
        addEvents(search, {1, 2, 100, 201, 202, 300001, 300002, 400000, 3, 100002, 200000, 200001, 200003, 200005,
                           300003, 300004});
    } else {
        removeEvents(search, {202, 300004});
    }
    replaceAudioCodec(*s, {10}, 7);
}

void fixupS120000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr || !lastOneOf(*s, {120001, 120002, 120003})) return;
    replaceAudioCodec(*s, {4, 10}, 7);
    if (s->softwareVersion == u"1.1.0" && s->remoteWatchCaps.flag3) s->remoteWatchCaps.flag3 = false;
    if (s->deviceCaps.value2 == 4) s->deviceCaps.value2 = 2;
    adminDefaults(*s);
    textSearchDefault(*s);
    auto& search = s->remoteSearchCaps.list7;
    if (search.empty()) {
        addEvents(search, {1, 2, 100, 201, 203, 300, 300001, 300002, 400000, 3, 100002, 200000, 200001, 200003,
                           200005, 300003});
    } else {
        removeEvents(search, {202, 300004, 1100000101});
    }
}

void fixupS90000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr) return;
    replaceAudioCodec(*s, {1}, 5);
    if (!lastOneOf(*s, {90001, 90002, 90003})) return;
    if (lastOneOf(*s, {90001, 90002})) {
        adminDefaults(*s);
        textSearchDefault(*s);
    }
    auto& search = s->remoteSearchCaps.list7;
    if (search.empty()) {
        addEvents(search, {1, 2, 100, 201, 202});
        if (!lastOneOf(*s, {90002})) addEvents(search, {203, 300, 300001, 300002});
        addEvents(search, {400000, 3, 100002, 200000, 200001, 200003, 200005, 300003, 300004});
    } else {
        search.erase(300004);
    }
    setIfZero<std::uint32_t>(s->remoteAccessCaps.mask, 131039);
}

void fixupS91000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr || !lastOneOf(*s, {91001, 91002})) return;
    adminDefaults(*s);
    textSearchDefault(*s);
    if (s->oem == 200) removeEvents(s->eventCaps.list1, {300003, 300004});
    auto& search = s->remoteSearchCaps.list7;
    if (search.empty()) {
        addEvents(search, {1, 2, 100, 201, 202, 203, 300, 300001, 300002, 400000, 3, 100002, 200000, 200001, 200003,
                           200005, 300008, 300009, 1210000000, 1210000001, 1210000002});
    }
    setIfZero<std::uint32_t>(s->remoteAccessCaps.mask, 131039);
}

void fixupS91100(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s != nullptr && lastOneOf(*s, {91101})) setIfZero<std::uint32_t>(s->remoteAccessCaps.mask, 98015);
}

void fixupS60000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr) return;
    auto& device = s->deviceCaps;
    if (device.value5 == 0 || device.value5 == 2) device.value5 = 1;
    if (lastOneOf(*s, {60003, 60004}) && s->remoteAccessableCaps.flag8 && device.value2 == 0 && device.value3 == 0) {
        device.value2 = 4;
        device.value3 = 1;
    }
    if (!lastIn(*s, 60001, 60016)) return;
    if (lastOneOf(*s, {60001, 60003, 60004, 60010, 60011, 60014, 60015})) s->remoteAdminCaps.flag1 = true;
    setIfZero<std::uint8_t>(s->remoteAdminCaps.value2, 2);
    s->remoteAdminCaps.flag3 = true;
    if (lastOneOf(*s, {60001, 60003, 60004, 60005, 60006, 60010, 60011, 60012, 60013, 60016})) textSearchDefault(*s);
    if (s->remoteSearchCaps.list7.empty()) {
        addEvents(s->remoteSearchCaps.list7, {1, 2, 100, 201, 202});
        for (std::int32_t code : {300, 300001, 300002}) addEventIfKnown(*s, code);
        addEvents(s->remoteSearchCaps.list7, {400000, 3, 100002, 200000, 200001, 200003});
        for (std::int32_t code : {300003, 300004}) addEventIfKnown(*s, code);
    }
    // Code-unit order: "4.10.0" sorts before "4.2.0" and counts as older.
    const bool newer = s->softwareVersion > G2String(u"4.2.0") || s->softwareVersionDetail > G2String(u"VKT5083");
    if (lastOneOf(*s, {60002}) && s->remoteSearchCaps.value3 == 2 && !((s->oem == 3 || s->oem == 200) && newer)) {
        s->remoteSearchCaps.value3 = 1;
    }
}

void fixupS190000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr || !lastOneOf(*s, {190001, 190002}) || !s->remoteSearchCaps.list7.empty()) return;
    addEvents(s->remoteSearchCaps.list7, {1, 2, 100, 201, 202, 300, 300001, 300002, 400000, 3, 100002, 200000, 200001,
                                          200003, 200005});
}

void fixupS200000(G2ProductInfo& product) {
    if (auto* s = dynamic_cast<Server*>(&product)) s->remoteSearchCaps.flag4 = true;
}

// ---- recorder series 100000 and 101000, hybrid recorder series 102000 and 102100 --------------

// What both series correct for their own models, but the version step.
void correctS100000Model(Server& s) {
    setIfZero<std::uint8_t>(s.textInSearchCaps.value1, 2);
    auto& search = s.remoteSearchCaps.list7;
    if (search.empty()) {
        addEvents(search, {1, 2, 100, 201, 202, 203, 300, 300001, 300002, 400000, 3, 100002, 200000, 200001, 200003,
                           300003, 300004});
    }
    replaceAudioCodec(s, {1}, 7);
    s.remoteSearchCaps.flag4 = true;
    setIfZero<std::uint32_t>(s.remoteAccessCaps.mask, 524255);
}

void fixupS100000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr) return;
    if (lastOneOf(*s, {100001, 100002, 100003})) {
        if (s->softwareVersion == u"1.0.0") {
            s->remoteWatchCaps.flag3 = false;
            adminDefaults(*s);
        }
        correctS100000Model(*s);
    }
    if (s->remoteAccessableCaps.flag14) s->remoteAccessableCaps.list19.insert(0);
}

void fixupS101000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s != nullptr && lastOneOf(*s, {101001, 101002})) correctS100000Model(*s);
}

// 67.4 0 -> 1 for the last codes First and First + 1.
template <std::uint32_t First>
void searchFlagForTwoModels(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s != nullptr && lastIn(*s, First, First + 1)) s->remoteSearchCaps.flag4 = true;
}

void fixupS20000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr || !lastOneOf(*s, {20001, 20002, 20003, 20004})) return;
    auto& events = s->eventCaps.list1;
    events.insert(300000);
    if (lastOneOf(*s, {20001, 20002}) && !events.contains(3)) addEvents(events, {3, 4});
    setIfZero<std::uint8_t>(s->remoteAdminCaps.value2, 2);
    s->remoteAdminCaps.flag4 = true;
}

void fixupS93000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr) return;
    if (lastOneOf(*s, {93001, 93002, 93003, 93004, 93005})) {
        if (s->softwareVersion == u"1.0.0") s->remoteWatchCaps.flag3 = false;
        adminDefaults(*s);
        textSearchDefault(*s);
        auto& search = s->remoteSearchCaps.list7;
        if (search.empty()) {
            addEvents(search, {1, 2, 100, 201, 202});
            addEventIfKnown(*s, 203);
            addEventIfKnown(*s, 300);
            addEvents(search, {300001, 300002, 400000, 3, 100002, 200000, 200001, 200003, 200005});
        }
    }
    if (lastOneOf(*s, {93004, 93005}) && s->oem == 360) setIfZero<std::uint8_t>(s->remoteAccessableCaps.value15, 1);
}

void fixupS92000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr) return;
    if (lastOneOf(*s, {92001})) {
        if (s->softwareVersion == u"1.0.0") {
            auto& access = s->remoteAccessableCaps;
            access.flag5 = access.flag6 = access.flag7 = true;
            if (s->remoteAccessCaps.value2 == 10) s->remoteAccessCaps.value2 = 3;
        }
        if (s->remoteSearchCaps.list7.empty()) {
            addEvents(s->remoteSearchCaps.list7, {100, 201, 202, 400000, 100002, 200000, 200001, 200003, 200005});
        }
    }
    if (lastOneOf(*s, {92001, 92002}) && s->oem == 360) setIfZero<std::uint8_t>(s->remoteAccessableCaps.value15, 1);
}

void fixupS92100(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s != nullptr && lastOneOf(*s, {92101}) && (s->oem == 360 || s->oem == 240)) {
        setIfZero<std::uint8_t>(s->remoteAccessableCaps.value15, 1);
        setIfZero<std::uint8_t>(s->remoteAccessableCaps.value16, 1);
    }
}

void fixupS111100(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr || !lastOneOf(*s, {111101})) return;
    const G2String& version = s->softwareVersion;
    if (version == u"1.2.0" || version == u"1.2.2") {
        setIfZero<std::uint8_t>(s->remoteAccessableCaps.value15, 1);
        setIfZero<std::uint8_t>(s->remoteAccessableCaps.value16, 1);
    }
    if (version == u"1.1.0") s->remoteWatchCaps.flag3 = false;
    if (s->oem == 240 && (version == u"1.0.0" || version == u"1.0.1" || version == u"1.0.2")) {
        removeEvents(s->eventCaps.list1, {200005, 300005, 300006, 300007});
    }
    adminDefaults(*s);
    textSearchDefault(*s);
    auto& search = s->remoteSearchCaps;
    if (search.list7.empty()) {
        addEvents(search.list7, {1, 2, 100, 201, 202, 203, 300, 300001, 300002, 400000, 3, 100002, 200000, 200001,
                                 200003});
        addEventIfKnown(*s, 200005);
        addEvents(search.list7, {300003, 300004});
    } else {
        // Code-unit order: an empty build id sorts first.
        if (s->softwareVersionDetail < G2String(u"TKM6248") && search.containsEvent(202)) search.list7.erase(202);
        if (search.containsEvent(300004)) search.list7.erase(300004);
    }
    replaceAudioCodec(*s, {10}, 7);
}

// ---- recorder series 260000, 250000 and 251000 -----------------------------------------------------

// A device that reports 40.14 also offers entry 0 of 40.19.
void accessListFollowsFlag14(Server& s) {
    if (s.remoteAccessableCaps.flag14) s.remoteAccessableCaps.list19.insert(0);
}

void fixupS260000(G2ProductInfo& product) {
    if (auto* s = dynamic_cast<Server*>(&product)) accessListFollowsFlag14(*s);
}

void fixupS250000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr) return;
    if (s->oem == 200) {
        s->eventCaps.list1.insert(300011);
        s->remoteSearchCaps.list7.insert(300011);
    }
    // Whole texts: "1.0.10" or "1.0.0 " keep what they reported.
    const G2String& version = s->softwareVersion;
    if (lastIn(*s, 250001, 250006) && (version == u"1.0.0" || version == u"1.0.1")) s->remoteSearchCaps.value10 = 1;
    accessListFollowsFlag14(*s);
}

// Runs after the 250000 fix-up: a recorder that supports 40.14 also has 0 in
// 40.19 and bit 19 of 62.7 (series 251000, and series 340000 alike).
void fixupS251000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr || !s->remoteAccessableCaps.flag14) return;
    s->remoteAccessableCaps.list19.insert(0);
    s->remoteAccessCaps.mask |= 1u << 19;
}

struct FixupRow {
    std::string_view series;
    G2ModelFixup fixup;
};
constexpr FixupRow kFixups[] = {
    {"G2ProductInfo_M1000000", &fixupM1000000},
    {"G2ProductInfo_M1010000", &fixupM1010000},
    {"G2ProductInfo_M1020000", &fixupM1020000},
    {"G2ProductInfo_M1080000", &fixupM1080000},
    {"G2ProductInfo_M1200000", &fixupM1200000},
    {"G2ProductInfo_S130000", &fixupS130000},
    {"G2ProductInfo_S170000", &fixupS170000},
    {"G2ProductInfo_S180000", &fixupS180000},
    {"G2ProductInfo_S210000", &fixupS210000},
    {"G2ProductInfo_S220000", &fixupS220000},
    // Network recorders.
    {"G2ProductInfo_S240000", &fixupS240000},
    {"G2ProductInfo_S241000", &fixupS241000},
    {"G2ProductInfo_S242000", &fixupS242000},
    {"G2ProductInfo_S243000", &fixupS242000},
    {"G2ProductInfo_S270000", &fixupS270000},
    {"G2ProductInfo_S290000", &fixupS290000},
    {"G2ProductInfo_S470000", &fixupS470000},
    {"G2ProductInfo_S340000", &fixupS251000},
    {"G2ProductInfo_S380000", &fixupS380000},
    {"G2ProductInfo_S370000", &fixupS370000},
    {"G2ProductInfo_S430000", &fixupS430000},
    {"G2ProductInfo_S50000", &fixupS50000},
    {"G2ProductInfo_S570000", &fixupS570000},
    {"G2ProductInfo_S670000", &fixupS670000},
    {"G2ProductInfo_S490000", &cameraFixup<ptzIn(490001, 490004, {.admin103 = true, .drop33 = true})>},
    {"G2ProductInfo_S540000", &cameraFixup<ptzIn(540001, 540003, {.drop33 = true})>},
    {"G2ProductInfo_S542000", &cameraFixup<CameraSteps{.drop33 = true}>},
    {"G2ProductInfo_S560000", &cameraFixup<CameraSteps{.ipMode = true}>},
    {"G2ProductInfo_S610000", &cameraFixup<ptzIn(610001, 610001, {.ipMode = true})>},
    {"G2ProductInfo_S620000", &cameraFixup<CameraSteps{.ipMode = true}>},
    {"G2ProductInfo_S630000", &cameraFixup<ptzIn(630001, 630001, {.ipMode = true})>},
    {"G2ProductInfo_S640000", &cameraFixup<ptzIn(640001, 640002, {.ipMode = true})>},
    {"G2ProductInfo_S660000", &cameraFixup<ptzIn(660001, 660001, {.ipMode = true, .watch4 = true})>},
    // 680002 has no model and keeps what it read.
    {"G2ProductInfo_S680000", &cameraFixup<CameraSteps{.ptz = {{{680001, 680001}, {680003, 680009}}}}>},
    {"G2ProductInfo_S681000", &cameraFixup<ptzIn(681001, 681006)>},
    {"G2ProductInfo_S690000", &cameraFixup<CameraSteps{.watch4 = true}>},
    {"G2ProductInfo_S700000", &cameraFixup<ptzIn(700001, 700001)>},
    {"G2ProductInfo_S710000", &cameraFixup<ptzIn(710001, 710001, {.watch4 = true})>},
    {"G2ProductInfo_S740000", &cameraFixup<CameraSteps{.admin103 = true}>},
    {"G2ProductInfo_S760000", &cameraFixup<ptzIn(760001, 760004, {.admin103 = true})>},
    {"G2ProductInfo_S770000", &cameraFixup<ptzIn(770001, 770002, {.admin103 = true})>},
    // Also 910005, which has no model row.
    {"G2ProductInfo_S910000", &cameraFixup<ptzIn(910003, 910005)>},
    {"G2ProductInfo_S920000", &cameraFixup<ptzIn(920001, 920002)>},
    // Camera series of the 230000 to 600000 range.
    {"G2ProductInfo_S230000", &fixupS230000},
    {"G2ProductInfo_S300000", &restoreAdminModeAndPreset<101, kPresets300000>},
    {"G2ProductInfo_S310000", &restoreAdminModeAndPreset<101, kPresets310000>},
    {"G2ProductInfo_S320000", &fixupS320000},
    {"G2ProductInfo_S330000", &restoreAdminModeAndPreset<102, kPresets330000>},
    {"G2ProductInfo_S360000", &restoreAdminModeAndPreset<101, kPresets360000>},
    {"G2ProductInfo_S390000", &restoreAdminModeAndPreset<103, kPresets390000>},
    {"G2ProductInfo_S391000", &fixupS391000},
    {"G2ProductInfo_S393000", &fixupS393000},
    {"G2ProductInfo_S400000", &restoreAdminModeAndPreset<102, kPresets400000>},
    {"G2ProductInfo_S420000", &fixupS420000},
    {"G2ProductInfo_S500000", &restoreAdminModeAndPreset<101, kPresets500000>},
    {"G2ProductInfo_S520000", &restoreAdminModeAndPreset<102, kPresets520000>},
    {"G2ProductInfo_S392000", &cameraFixup<ptzIn(392001, 392001, {.admin103 = true})>},
    {"G2ProductInfo_S600000", &fixupS600000},
    // The older recorder line, the video servers and the legacy road.
    {"G2ProductInfo_S110000", &fixupS110000},
    {"G2ProductInfo_S111000", &fixupS111000},
    {"G2ProductInfo_S111200", &fixupS111200},
    {"G2ProductInfo_S120000", &fixupS120000},
    {"G2ProductInfo_S90000", &fixupS90000},
    {"G2ProductInfo_S91000", &fixupS91000},
    {"G2ProductInfo_S91100", &fixupS91100},
    {"G2ProductInfo_S60000", &fixupS60000},
    {"G2ProductInfo_S190000", &fixupS190000},
    {"G2ProductInfo_S200000", &fixupS200000},
    {"G2ProductInfo_S20000", &fixupS20000},
    {"G2ProductInfo_S93000", &fixupS93000},
    {"G2ProductInfo_S92000", &fixupS92000},
    {"G2ProductInfo_S92100", &fixupS92100},
    {"G2ProductInfo_S111100", &fixupS111100},
    {"G2ProductInfo_S260000_NoHybrid", &fixupS260000},
    {"G2ProductInfo_S260000", &fixupS260000},
    {"G2ProductInfo_S250000", &fixupS250000},
    {"G2ProductInfo_S251000", &fixupS251000},
    // A 67.4 of 0 becomes 1, as for series 200000.
    {"G2ProductInfo_S202000", &fixupS200000},
    {"G2ProductInfo_S201000_Hybrid", &fixupS200000},
    {"G2ProductInfo_S203000", &fixupS200000},
    {"G2ProductInfo_S100000", &fixupS100000},
    {"G2ProductInfo_S101000", &fixupS101000},
    {"G2ProductInfo_S102000_Hybrid", &searchFlagForTwoModels<102001>},
    {"G2ProductInfo_S102100_Hybrid", &searchFlagForTwoModels<102101>},
    {"G2ProductInfo_S204000", &fixupS200000},
};

}  // namespace

G2ModelFixup modelReadFixup(std::string_view series) {
    for (const FixupRow& row : kFixups) {
        if (row.series == series) return row.fixup;
    }
    return nullptr;
}

}  // namespace Ovix
