#pragma once
// What a device reports happened: an event code, a parameter that qualifies
// it (0xFFFF when none), where in the recording it happened, a text, the
// channels concerned and two small values carried as they are. The kinds of
// event with fields of their own derive from G2Event; because a receiver
// learns the kind only from the code, events are made by createForCode and
// then read in full (createFromArchive).

#include <cstdint>
#include <memory>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "records/media/G2ChannelSet.h"
#include "records/media/G2Spot.h"

namespace Ovix {

class G2Archive;

class G2Event : public G2Record<G2Event> {
public:
    static constexpr std::uint32_t kNoParameter = 0xFFFF;
    static constexpr std::uint16_t kNoExtraWord = 0xFFFF;

    static const G2RecordLayout& recordLayout();

    explicit G2Event(std::int32_t code = 0, std::uint32_t parameter = kNoParameter, std::uint8_t extraByte = 0,
                     std::uint16_t extraWord = kNoExtraWord)
        : code(code), parameter(parameter), extraWord(extraWord), extraByte(extraByte) {}

    // The event key: the code itself from 1100000000 on; otherwise code x
    // 1032 + parameter, or, when the parameter's low 16 bits are 0xFFFD to
    // 0xFFFF, code x 1032 - parameter - 64503 (32 bits, wrapping).
    std::uint32_t hashCode() const override;

    // A new event of the class the code names (a plain event for a code of no
    // kind); null when no memory can be had.
    static std::unique_ptr<G2Event> createForCode(std::int32_t code);
    // The event stored as a nested item under tag, of the class its code
    // (tag 1 inside the item; absent: 0) names; null when the tag is absent.
    // Archive errors pass to the caller.
    static std::unique_ptr<G2Event> createFromArchive(G2Archive& archive, std::uint8_t tag);

    static bool isNetworkAlarmCode(std::int32_t code) { return code >= 1000000 && code < 1000002; }
    static bool isCameraRecordBadCode(std::int32_t code) { return code >= 400004 && code < 400006; }
    static bool isPeopleCountCode(std::int32_t code) { return code >= 800000 && code < 800003; }
    static bool isNfoCode(std::int32_t code) { return code >= 1001000 && code < 1001006; }

    std::int32_t code;
    std::uint32_t parameter;
    std::uint16_t extraWord;
    G2Spot spot;
    G2String text;
    G2ChannelSet channelSet;
    std::uint8_t extraByte;
};

}  // namespace Ovix
