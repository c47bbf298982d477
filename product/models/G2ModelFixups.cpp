// The read fix-ups of the series: what older firmware reports wrongly or
// leaves out, recomputed after every read from the model-code list, the OEM
// code and the firmware version texts. An empty model-code list matches no
// code: the steps that depend on the last code are left out, the others run.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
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
    {"G2ProductInfo_S370000", &fixupS370000},
    {"G2ProductInfo_S50000", &fixupS50000},
};

}  // namespace

G2ModelFixup modelReadFixup(std::string_view series) {
    for (const FixupRow& row : kFixups) {
        if (row.series == series) return row.fixup;
    }
    return nullptr;
}

}  // namespace Ovix
