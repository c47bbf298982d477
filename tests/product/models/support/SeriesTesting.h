#pragma once
// Helpers for the tests of the series families: building a row with any
// arguments (a refused setting fails the test), reading capability values by
// their tag path, and reading a changed copy back in both forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/record/G2Record.h"
#include "core/record/G2RecordFields.h"
#include "product/kinds/G2ProductInfoIpCamera.h"
#include "product/kinds/G2ProductInfoRecorders.h"
#include "product/kinds/G2ProductInfoVideoServer.h"
#include "product/models/G2ModelKit.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {

inline Ovix::G2ModelArgs cameraArgs(std::uint32_t oem = 0, Ovix::G2ModelDescriptor descriptor = {0, 2, 0, 0}) {
    Ovix::G2ModelArgs args;
    args.oem = oem;
    args.name = u"unit";
    args.descriptor = descriptor;
    return args;
}

inline std::unique_ptr<Ovix::G2ProductInfo> buildRow(std::string_view designation,
                                                     const Ovix::G2ModelArgs& args = cameraArgs()) {
    std::vector<Ovix::G2ModelRefusal> refused;
    std::unique_ptr<Ovix::G2ProductInfo> p = Ovix::buildModel(designation, args, &refused);
    for (const Ovix::G2ModelRefusal& r : refused) ADD_FAILURE() << r.file << ":" << r.line << ": setting refused";
    EXPECT_NE(p, nullptr) << designation;
    return p;
}

inline Ovix::G2ProductInfo_IpCamera& cameraOf(Ovix::G2ProductInfo& p) {
    auto* c = dynamic_cast<Ovix::G2ProductInfo_IpCamera*>(&p);
    if (c == nullptr) throw std::logic_error("not a camera");
    return *c;
}

// The record and field a tag path such as "81.8.2.1" names on a camera.
struct FieldAt {
    Ovix::G2Object* record = nullptr;
    const Ovix::G2RecordLayout* layout = nullptr;
    std::uint8_t tag = 0;
};

inline FieldAt fieldAt(Ovix::G2ProductInfo& p, std::string_view path) {
    std::vector<std::uint8_t> tags;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t dot = path.find('.', at);
        if (dot == std::string_view::npos) dot = path.size();
        tags.push_back(static_cast<std::uint8_t>(std::stoi(std::string(path.substr(at, dot - at)))));
        at = dot + 1;
    }
    using Layout = const Ovix::G2RecordLayout& (*)();
    // 80 to 82 are the camera's or the hybrid recorder's records, by kind.
    const bool camera = dynamic_cast<Ovix::G2ProductInfo_IpCamera*>(&p) != nullptr;
    const bool hybrid = dynamic_cast<Ovix::G2ProductInfo_HybridDVR*>(&p) != nullptr;
    const Layout levels[] = {&Ovix::G2ProductInfo_RemoteAccessable::extensionLayout,
                             &Ovix::G2ProductInfo_VideoServer::extensionLayout,
                             camera ? &Ovix::G2ProductInfo_IpCamera::extensionLayout : nullptr,
                             hybrid ? &Ovix::G2ProductInfo_HybridDVR::extensionLayout : nullptr};
    FieldAt f;
    for (Layout level : levels) {
        if (level == nullptr) continue;
        const Ovix::G2RecordField* r = Ovix::G2RecordKit::fieldByTag(level(), tags[0]);
        if (r != nullptr && r->kind == Ovix::G2RecordField::kRecord) {
            f.record = static_cast<Ovix::G2Object*>(r->at(p));
            f.layout = &r->layout();
        }
    }
    for (std::size_t i = 1; f.record != nullptr && i + 1 < tags.size(); ++i) {
        const Ovix::G2RecordField* r = Ovix::G2RecordKit::fieldByTag(*f.layout, tags[i]);
        if (r == nullptr || r->kind != Ovix::G2RecordField::kRecord) throw std::logic_error("no such record");
        f.record = static_cast<Ovix::G2Object*>(r->at(*f.record));
        f.layout = &r->layout();
    }
    if (f.record == nullptr) throw std::logic_error("no such record");
    f.tag = tags.back();
    return f;
}

// A scalar by its tag path.
inline std::int64_t at(Ovix::G2ProductInfo& p, std::string_view path) {
    const FieldAt f = fieldAt(p, path);
    const std::optional<std::int64_t> v = Ovix::G2RecordKit::scalar(*f.record, *f.layout, f.tag);
    if (!v) throw std::logic_error("not a scalar: " + std::string(path));
    return *v;
}

inline void setAt(Ovix::G2ProductInfo& p, std::string_view path, std::int64_t value) {
    const FieldAt f = fieldAt(p, path);
    if (!Ovix::G2RecordKit::setScalar(*f.record, *f.layout, f.tag, value)) throw std::logic_error("not a scalar");
}

// A number collection by its tag path, sorted.
inline std::vector<std::int64_t> numbers(Ovix::G2ProductInfo& p, std::string_view path) {
    const FieldAt f = fieldAt(p, path);
    const Ovix::G2RecordField* field = Ovix::G2RecordKit::fieldByTag(*f.layout, f.tag);
    if (field == nullptr || field->kind != Ovix::G2RecordField::kNumbers) throw std::logic_error("not numbers");
    const auto* ops = static_cast<const Ovix::G2NumberCollectionOps*>(field->ops);
    const void* member = field->at(*f.record);
    std::vector<std::int64_t> out(ops->size(member));
    ops->get(member, out.data());
    std::sort(out.begin(), out.end());
    return out;
}

inline bool holds(Ovix::G2ProductInfo& p, std::string_view path, std::int64_t value) {
    const std::vector<std::int64_t> n = numbers(p, path);
    return std::find(n.begin(), n.end(), value) != n.end();
}

inline bool holdsAll(Ovix::G2ProductInfo& p, std::string_view path, std::initializer_list<std::int64_t> values) {
    const std::vector<std::int64_t> n = numbers(p, path);
    return std::all_of(values.begin(), values.end(),
                       [&](std::int64_t v) { return std::find(n.begin(), n.end(), v) != n.end(); });
}

inline bool holdsAny(Ovix::G2ProductInfo& p, std::string_view path, std::initializer_list<std::int64_t> values) {
    const std::vector<std::int64_t> n = numbers(p, path);
    return std::any_of(values.begin(), values.end(),
                       [&](std::int64_t v) { return std::find(n.begin(), n.end(), v) != n.end(); });
}

// The arguments of a recorder row: OEM code, name and the option flag.
inline Ovix::G2ModelArgs recorderArgs(std::uint32_t oem, std::uint8_t option = 0) {
    Ovix::G2ModelArgs args;
    args.oem = oem;
    args.name = u"unit";
    args.bytes[static_cast<int>(Ovix::G2ModelText::Arg::kOption)] = option;
    return args;
}

// 72.1, the ids of the audio codecs of a recorder or camera.
inline std::set<std::int32_t> audioCodecIds(Ovix::G2ProductInfo& p) {
    std::set<std::int32_t> ids;
    for (const auto& c : dynamic_cast<Ovix::G2ProductInfo_VideoServer&>(p).audioCodecInfo.codecs) ids.insert(c.id);
    return ids;
}

using Resolutions = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// 81.7, in its order (width, then height).
inline Resolutions resolutions(Ovix::G2ProductInfo& p) {
    Resolutions out;
    for (const auto& r : cameraOf(p).encodingPerformanceCaps.resolutions) out.emplace_back(r.width, r.height);
    return out;
}

inline std::vector<std::int32_t> audioCodecs(Ovix::G2ProductInfo& p) {
    std::vector<std::int32_t> ids;
    for (const auto& c : cameraOf(p).audioCodecInfo.codecs) ids.push_back(c.id);
    return ids;
}

// Empties the encoding values (81.10 to 81.12), as a device that sends none.
inline void withoutEncodingValues(Ovix::G2ProductInfo& p) {
    auto& e = cameraOf(p).encodingPerformanceCaps;
    e.encodingPreset = 0;
    e.list11.clear();
    e.list12.clear();
}

// Builds the row, lets change adjust it as a device would send it, and reads
// it into fresh objects of the row: the keyed form first, then the packed.
template <class Change>
std::array<std::unique_ptr<Ovix::G2ProductInfo>, 2> readBack(std::string_view designation,
                                                             const Ovix::G2ModelArgs& args, Change change) {
    auto source = buildRow(designation, args);
    change(*source);
    std::array<std::unique_ptr<Ovix::G2ProductInfo>, 2> read{buildRow(designation, args), buildRow(designation, args)};
    readArchive(archiveOf(*source), *read[0]);
    readRaw(rawOf(*source), *read[1]);
    return read;
}

}  // namespace OvixTest
