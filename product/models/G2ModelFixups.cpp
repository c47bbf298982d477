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

#include "product/caps/G2ProductInfoCaps.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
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

// An empty 73.23 takes its one default.
void defaultAdminMode(Camera& c, std::uint8_t mode) {
    if (c.remoteAdminCaps.list23.empty()) c.remoteAdminCaps.list23.insert(mode);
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

struct FixupRow {
    std::string_view series;
    G2ModelFixup fixup;
};
constexpr FixupRow kFixups[] = {
    {"G2ProductInfo_S130000", &fixupS130000},
    {"G2ProductInfo_S170000", &fixupS170000},
    {"G2ProductInfo_S370000", &fixupS370000},
    {"G2ProductInfo_S50000", &fixupS50000},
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
    {"G2ProductInfo_S600000", &fixupS600000},
};

}  // namespace

G2ModelFixup modelReadFixup(std::string_view series) {
    for (const FixupRow& row : kFixups) {
        if (row.series == series) return row.fixup;
    }
    return nullptr;
}

}  // namespace Ovix
