#include "records/messages/G2OvixDisconnectInfo.h"

#include "core/record/G2RecordFields.h"

namespace Ovix {

const G2RecordLayout& G2OvixDisconnectInfo::recordLayout() {
    using C = G2OvixDisconnectInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        int32<&C::reason>(1),
        object<&C::time>(2),
        uint32<&C::auxValue>(3),
        textList<&C::texts>(4).reset(),
        numbers<&C::extraBytes>(6).reset(),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2OvixDisconnectInfo", kFields, G2RecordLayout::kNoRawForm);
    return kLayout;
}

void G2OvixDisconnectInfo::clear() {
    reason = 0;
    time.setInvalid();
    auxValue = 0;
    texts.clear();
}

}  // namespace Ovix
