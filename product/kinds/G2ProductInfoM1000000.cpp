// The camera family of code 1000000: its network version record.

#include "product/kinds/G2ProductInfoM1000000.h"

#include "core/record/G2RecordFields.h"
#include "product/kinds/G2ProductKindFields.h"

namespace Ovix {

using namespace G2RecordKit;
using G2ProductKindFields::keptRecord;
using Family = G2ProductInfo_M1000000;

namespace {

// Absence hooks for tags 1 and 2. Each resets only its own text to "1.0", so a received record
// with tag 1 alone still ends with text2 at "1.0".
void firstVersionAbsent(Family::NetworkVersionCaps& caps) { caps.text1 = G2String(u"1.0"); }
void secondVersionAbsent(Family::NetworkVersionCaps& caps) { caps.text2 = G2String(u"1.0"); }

}  // namespace

// The two text fields use tags 1 and 2 and attach the hooks above, so a missing tag yields the
// same value as a new record.
const G2RecordLayout& Family::NetworkVersionCaps::recordLayout() {
    using C = NetworkVersionCaps;
    static constexpr G2RecordField kFields[] = {
        G2RecordKit::text<&C::text1>(1).absentBy<&firstVersionAbsent>(),
        G2RecordKit::text<&C::text2>(2).absentBy<&secondVersionAbsent>(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"NetworkVersionCaps", kFields);
    return kLayout;
}

Family::~G2ProductInfo_M1000000() = default;

// The family adds a single record at extension tag 100.
const G2RecordLayout& Family::extensionLayout() {
    using C = G2ProductInfo_M1000000;
    static constexpr G2RecordField kFields[] = {keptRecord<&C::networkVersionCaps>(100)};
    static constexpr G2RecordLayout kLayout = levelOf(u"G2ProductInfo_M1000000", kFields);
    return kLayout;
}

}  // namespace Ovix
