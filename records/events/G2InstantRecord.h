#pragma once
// Instant recording: which channel a device records at once, how long before
// and after, with the settings of the device's kind (a sub-setting chosen by
// its type byte), and the recording state of one channel.

#include <cstdint>
#include <memory>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "records/media/G2Spot.h"

namespace Ovix {

class G2Archive;

// Every sub-setting's forms start with its type byte, then its own fields.
class G2InstantRecordSubSetting : public G2Record<G2InstantRecordSubSetting> {
public:
    enum Type : std::uint8_t {
        kNvr = 1,
        kRuvo = 2,
        kTvi = 3,
    };

    static const G2RecordLayout& recordLayout();

    explicit G2InstantRecordSubSetting(std::uint8_t type = 0) : type(type) {}

    // The sub-setting of that type (a plain one for a type of no class),
    // holding the type.
    static std::unique_ptr<G2InstantRecordSubSetting> create(std::uint8_t type);
    // The sub-setting stored as a nested item under tag, of the type its tag 1
    // names (absent: 0); null when the tag is absent. Archive errors pass to
    // the caller.
    static std::unique_ptr<G2InstantRecordSubSetting> createFromArchive(G2Archive& archive, std::uint8_t tag);

    std::uint8_t type;
};

class G2InstantRecordSubSettingNvr : public G2Record<G2InstantRecordSubSettingNvr, G2InstantRecordSubSetting> {
public:
    static const G2RecordLayout& recordLayout();

    G2InstantRecordSubSettingNvr() : G2Record(kNvr) {}

    std::uint32_t nvrValue = 0;
};

class G2InstantRecordSubSettingRuvo : public G2Record<G2InstantRecordSubSettingRuvo, G2InstantRecordSubSetting> {
public:
    static const G2RecordLayout& recordLayout();

    G2InstantRecordSubSettingRuvo() : G2Record(kRuvo) {}

    std::uint32_t ruvoValue1 = 0;
    std::uint32_t ruvoValue2 = 0;
    std::uint8_t ruvoByte1 = 0;
    std::uint8_t ruvoByte2 = 0;
};

class G2InstantRecordSubSettingTvi : public G2Record<G2InstantRecordSubSettingTvi, G2InstantRecordSubSetting> {
public:
    static const G2RecordLayout& recordLayout();

    G2InstantRecordSubSettingTvi() : G2Record(kTvi) {}

    std::uint32_t tviValue = 0;
    std::uint8_t tviByte1 = 0;
    std::uint8_t tviByte2 = 0;
};

// Writing needs a sub-setting (without one both forms raise G2Exception). A
// sub-setting that fails to read leaves the one the setting had. Copies share
// the sub-setting.
class G2InstantRecordSetting : public G2Record<G2InstantRecordSetting> {
public:
    static const G2RecordLayout& recordLayout();

    // A device reads the settings of a request into settings made so.
    explicit G2InstantRecordSetting(std::int32_t channel = -1, std::int64_t pre = -1, std::uint32_t post = 0)
        : channel(channel), pre(pre), post(post) {}

    // "channel=%d, pre=%lld, post=%u"
    G2String toString() const override;

    std::int32_t channel;
    std::int64_t pre;
    std::uint32_t post;
    std::shared_ptr<G2InstantRecordSubSetting> subSetting;
};

class G2InstantRecordingChannelStatus : public G2Record<G2InstantRecordingChannelStatus> {
public:
    static const G2RecordLayout& recordLayout();

    std::uint8_t statusCode = 0;
    std::int32_t channel = -1;
    std::int64_t pre = -1;
    std::uint32_t post = 0;
    bool statusFlag1 = false;
    bool statusFlag2 = false;
    G2Scope recordedScope;
    std::uint8_t statusByte = 0;
    std::int32_t statusValue = -1;
};

}  // namespace Ovix
