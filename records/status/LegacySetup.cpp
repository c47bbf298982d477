// Relayed setup data of older devices.

#include "records/status/LegacySetup.h"

#include "core/archive/G2Archive.h"
#include "core/record/G2RecordFields.h"

namespace Ovix::LegacySetup {

using namespace G2RecordKit;

namespace {

bool blockAttached(const OstraSetupRelayUpgrade& u) {
    return u.dataAttached || !u.data.empty();
}

void noteBlock(OstraSetupRelayUpgrade& u, G2Archive& archive) {
    if (archive.hasItem(3)) u.dataAttached = true;
}

}  // namespace

const G2RecordLayout& LegacySetupSection::recordLayout() {
    using C = LegacySetupSection;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::code>(1),
        uint32<&C::parameter>(2),
        numbers<&C::data>(3),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"LegacySetup::LegacySetupSection", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

const G2RecordLayout& OstraSetupRelayUpgrade::recordLayout() {
    using C = OstraSetupRelayUpgrade;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::kind>(1),          int32<&C::value1>(2),
        step<nullptr, &noteBlock>(), numbers<&C::data>(3).writeEmpty().writtenWhen<&blockAttached>(),
        int32<&C::value2>(4),        boolean<&C::flag>(5),
        int32<&C::value3>(6),        G2RecordKit::text<&C::text>(7),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"LegacySetup::OstraSetupRelayUpgrade", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

}  // namespace Ovix::LegacySetup
