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
#include <unordered_set>

#include "product/caps/G2ProductInfoCaps.h"
#include "product/kinds/G2ProductInfoDeviceKinds.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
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

bool lastIs(const G2ProductInfo& p, std::initializer_list<std::uint32_t> codes) {
    const std::optional<std::uint32_t> code = lastCode(p);
    return code && std::find(codes.begin(), codes.end(), *code) != codes.end();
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
    if (s == nullptr || !lastIs(*s, {110001})) return;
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
    if (s == nullptr || !lastIs(*s, {111001, 111002})) return;
    replaceAudioCodec(*s, {4, 10}, 7);
    if (s->deviceCaps.value5 == 1) s->deviceCaps.value5 = 2;
    if (s->softwareVersion == u"1.1.0") {
        s->remoteWatchCaps.flag3 = false;
        if (lastIs(*s, {111002}) && s->deviceCaps.value4 == 8) s->deviceCaps.value4 = 16;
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
    if (s == nullptr || !lastIs(*s, {111201, 111202})) return;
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
    if (s == nullptr || !lastIs(*s, {120001, 120002, 120003})) return;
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
    if (!lastIs(*s, {90001, 90002, 90003})) return;
    if (lastIs(*s, {90001, 90002})) {
        adminDefaults(*s);
        textSearchDefault(*s);
    }
    auto& search = s->remoteSearchCaps.list7;
    if (search.empty()) {
        addEvents(search, {1, 2, 100, 201, 202});
        if (!lastIs(*s, {90002})) addEvents(search, {203, 300, 300001, 300002});
        addEvents(search, {400000, 3, 100002, 200000, 200001, 200003, 200005, 300003, 300004});
    } else {
        search.erase(300004);
    }
    setIfZero<std::uint32_t>(s->remoteAccessCaps.mask, 131039);
}

void fixupS91000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr || !lastIs(*s, {91001, 91002})) return;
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
    if (s != nullptr && lastIs(*s, {91101})) setIfZero<std::uint32_t>(s->remoteAccessCaps.mask, 98015);
}

void fixupS60000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr) return;
    auto& device = s->deviceCaps;
    if (device.value5 == 0 || device.value5 == 2) device.value5 = 1;
    if (lastIs(*s, {60003, 60004}) && s->remoteAccessableCaps.flag8 && device.value2 == 0 && device.value3 == 0) {
        device.value2 = 4;
        device.value3 = 1;
    }
    if (!lastIn(*s, 60001, 60016)) return;
    if (lastIs(*s, {60001, 60003, 60004, 60010, 60011, 60014, 60015})) s->remoteAdminCaps.flag1 = true;
    setIfZero<std::uint8_t>(s->remoteAdminCaps.value2, 2);
    s->remoteAdminCaps.flag3 = true;
    if (lastIs(*s, {60001, 60003, 60004, 60005, 60006, 60010, 60011, 60012, 60013, 60016})) textSearchDefault(*s);
    if (s->remoteSearchCaps.list7.empty()) {
        addEvents(s->remoteSearchCaps.list7, {1, 2, 100, 201, 202});
        for (std::int32_t code : {300, 300001, 300002}) addEventIfKnown(*s, code);
        addEvents(s->remoteSearchCaps.list7, {400000, 3, 100002, 200000, 200001, 200003});
        for (std::int32_t code : {300003, 300004}) addEventIfKnown(*s, code);
    }
    // Code-unit order: "4.10.0" sorts before "4.2.0" and counts as older.
    const bool newer = s->softwareVersion > G2String(u"4.2.0") || s->softwareVersionDetail > G2String(u"VKT5083");
    if (lastIs(*s, {60002}) && s->remoteSearchCaps.value3 == 2 && !((s->oem == 3 || s->oem == 200) && newer)) {
        s->remoteSearchCaps.value3 = 1;
    }
}

void fixupS190000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr || !lastIs(*s, {190001, 190002}) || !s->remoteSearchCaps.list7.empty()) return;
    addEvents(s->remoteSearchCaps.list7, {1, 2, 100, 201, 202, 300, 300001, 300002, 400000, 3, 100002, 200000, 200001,
                                          200003, 200005});
}

void fixupS200000(G2ProductInfo& product) {
    if (auto* s = dynamic_cast<Server*>(&product)) s->remoteSearchCaps.flag4 = true;
}

void fixupS20000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr || !lastIs(*s, {20001, 20002, 20003, 20004})) return;
    auto& events = s->eventCaps.list1;
    events.insert(300000);
    if (lastIs(*s, {20001, 20002}) && !events.contains(3)) addEvents(events, {3, 4});
    setIfZero<std::uint8_t>(s->remoteAdminCaps.value2, 2);
    s->remoteAdminCaps.flag4 = true;
}

void fixupS93000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr) return;
    if (lastIs(*s, {93001, 93002, 93003, 93004, 93005})) {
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
    if (lastIs(*s, {93004, 93005}) && s->oem == 360) setIfZero<std::uint8_t>(s->remoteAccessableCaps.value15, 1);
}

void fixupS92000(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr) return;
    if (lastIs(*s, {92001})) {
        if (s->softwareVersion == u"1.0.0") {
            auto& access = s->remoteAccessableCaps;
            access.flag5 = access.flag6 = access.flag7 = true;
            if (s->remoteAccessCaps.value2 == 10) s->remoteAccessCaps.value2 = 3;
        }
        if (s->remoteSearchCaps.list7.empty()) {
            addEvents(s->remoteSearchCaps.list7, {100, 201, 202, 400000, 100002, 200000, 200001, 200003, 200005});
        }
    }
    if (lastIs(*s, {92001, 92002}) && s->oem == 360) setIfZero<std::uint8_t>(s->remoteAccessableCaps.value15, 1);
}

void fixupS92100(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s != nullptr && lastIs(*s, {92101}) && (s->oem == 360 || s->oem == 240)) {
        setIfZero<std::uint8_t>(s->remoteAccessableCaps.value15, 1);
        setIfZero<std::uint8_t>(s->remoteAccessableCaps.value16, 1);
    }
}

void fixupS111100(G2ProductInfo& product) {
    auto* s = dynamic_cast<Server*>(&product);
    if (s == nullptr || !lastIs(*s, {111101})) return;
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

struct FixupRow {
    std::string_view series;
    G2ModelFixup fixup;
};
constexpr FixupRow kFixups[] = {
    {"G2ProductInfo_S130000", &fixupS130000},
    {"G2ProductInfo_S170000", &fixupS170000},
    {"G2ProductInfo_S370000", &fixupS370000},
    {"G2ProductInfo_S50000", &fixupS50000},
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
};

}  // namespace

G2ModelFixup modelReadFixup(std::string_view series) {
    for (const FixupRow& row : kFixups) {
        if (row.series == series) return row.fixup;
    }
    return nullptr;
}

}  // namespace Ovix
