#include "records/messages/G2OvixDisconnectInfo.h"

#include "core/archive/G2Archive.h"
#include "core/record/G2RecordFields.h"

namespace Ovix {

namespace {

void writeTexts(const G2OvixDisconnectInfo& info, G2Archive& archive) {
    if (info.texts.empty()) return;
    archive.writeObjects(4, info.texts.begin(), info.texts.end());
}

void readTexts(G2OvixDisconnectInfo& info, G2Archive& archive) {
    info.texts.clear();
    if (!archive.hasItem(4)) return;
    // The count is checked against the bytes of the list before the strings
    // are made.
    const std::uint32_t n = archive.readArrayCount(4);
    if (n == 0) return;
    info.texts.resize(n);
    archive.readObjects(4, info.texts.begin(), 0, n);
}

}  // namespace

G2OvixDisconnectInfo::G2OvixDisconnectInfo() { clear(); }

G2OvixDisconnectInfo::~G2OvixDisconnectInfo() = default;

const G2RecordLayout& G2OvixDisconnectInfo::recordLayout() {
    using C = G2OvixDisconnectInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        int32<&C::reason>(1).keep(),
        object<&C::time>(2).keep(),
        uint32<&C::auxValue>(3).keep(),
        step<&writeTexts, &readTexts>(),
        numbers<&C::extraBytes>(6).reset(),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2OvixDisconnectInfo", kFields);
    return kLayout;
}

void G2OvixDisconnectInfo::write(G2Archive& archive) const { G2RecordKit::write(archive, *this, recordLayout()); }

void G2OvixDisconnectInfo::read(G2Archive& archive) { G2RecordKit::read(archive, *this, recordLayout()); }

std::unique_ptr<G2Object> G2OvixDisconnectInfo::clone() const {
    return std::make_unique<G2OvixDisconnectInfo>(*this);
}

void G2OvixDisconnectInfo::clear() {
    reason = 0;
    time.setInvalid();
    auxValue = 0;
    texts.clear();
}

bool operator==(const G2OvixDisconnectInfo& a, const G2OvixDisconnectInfo& b) {
    return a.reason == b.reason && a.time == b.time && a.auxValue == b.auxValue && a.texts == b.texts &&
           a.extraBytes == b.extraBytes;
}

}  // namespace Ovix
