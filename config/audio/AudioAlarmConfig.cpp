#include "config/audio/AudioAlarmConfig.h"

#include "config/set/ConfigLayout.h"

namespace Ovix {

const G2RecordLayout& AudioAlarmConfigAudioFile::recordLayout() {
    using C = AudioAlarmConfigAudioFile;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {textList<&C::name>(1).named(u"Name").inPlace()};
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"AudioAlarmConfigAudioFile", kFields, kConfigRecord);
    return kLayout;
}

const G2RecordLayout& AudioAlarmConfig::recordLayout() {
    using C = AudioAlarmConfig;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        boolean<&C::use>(2).named(u"Use"),
        record<&C::audioFile>(1).named(u"AudioFile"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"AudioAlarmConfig", kFields, kConfigRecord);
    return kLayout;
}

}  // namespace Ovix
