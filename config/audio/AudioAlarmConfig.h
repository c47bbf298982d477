#pragma once
// The audio-alarm section of a device configuration (category 16): whether
// the audio alarm is used and the names of its audio files. A flat section:
// both fields travel whatever categories are bound.

#include <vector>

#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class AudioAlarmConfigAudioFile : public G2Record<AudioAlarmConfigAudioFile> {
public:
    static const G2RecordLayout& recordLayout();

    // In list order; read in place. The model never opens these files.
    std::vector<G2String> name;
};

class AudioAlarmConfig : public G2Record<AudioAlarmConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();

    AudioAlarmConfig() : BaseConfig(1) {}

    bool use = false;
    AudioAlarmConfigAudioFile audioFile;
};

}  // namespace Ovix
