// The desktop-camera status.

#include "records/status/G2DesktopCameraStatus.h"

#include "core/record/G2RecordFields.h"

namespace Ovix {

const G2RecordLayout& G2DesktopCameraStatus::recordLayout() {
    static constexpr G2RecordField kFields[] = {G2RecordKit::numbers<&G2DesktopCameraStatus::values>(1)};
    static constexpr G2RecordLayout kLayout = layoutOf<G2DesktopCameraStatus>(u"G2DesktopCameraStatus", kFields);
    return kLayout;
}

}  // namespace Ovix
