#pragma once
// What a device does when an event fires: alarm outputs to drive or release,
// channels to record, a PTZ preset to call, notifications, image uploads and
// the camera's IR-cut filter and black-and-white mode. Every event item
// carries one, nested under a key its owner chooses. The values are the
// device's own and are not interpreted here.

#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"

namespace Ovix {

class EventConfigActionToTake : public G2Record<EventConfigActionToTake> {
public:
    static const G2RecordLayout& recordLayout();

    // The four masks are taken afresh on every read: one its item lacks is 0.
    std::uint32_t alarmOutChannel = 0;
    std::uint32_t alarmOutOffChannel = 0;
    std::int32_t audioAlarm = -1;
    bool ftpUpload = false;
    std::uint32_t recordChannels = 0;
    std::int8_t ptzPreset = -1;
    std::int8_t spotMonitor = -1;
    bool attachImageOnMail = false;
    std::uint32_t notifyMask = 0;
    bool useAudioAlarm = false;
    std::uint8_t irCutFilter = 0;
    std::uint8_t blackAndWhiteMode = 0;
    bool imageTransfer = false;
    // One preset per camera.
    std::vector<std::uint8_t> ptzPresetAllCamera;
};

}  // namespace Ovix
