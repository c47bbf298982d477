// The device key: archive and raw forms.

#include "records/qiv/G2QivKey.h"

#include "core/record/G2RecordFields.h"

namespace Ovix {

const G2RecordLayout& G2QivKey::recordLayout() {
    using C = G2QivKey;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::version>(1),
        text<&C::key>(2),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2QivKey", kFields);
    return kLayout;
}

}  // namespace Ovix
