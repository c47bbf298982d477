#pragma once
// The event section of a device configuration (category 13): how the device
// watches for events and what it does when one fires, in fifteen
// sub-sections, one per kind of event. A category-driven section: it writes
// and reads only the sub-sections its bound sub-categories select. The
// values are the device's own; nothing here checks a list against the
// device.

#include "config/event/EventConfigActionToTake.h"
#include "config/event/EventConfigDetection.h"
#include "config/event/EventConfigInputs.h"
#include "config/event/EventConfigNotices.h"
#include "config/event/EventConfigSystem.h"
#include "config/event/EventConfigVideo.h"
#include "config/set/BaseConfig.h"
#include "core/record/G2Record.h"

namespace Ovix {

class EventConfig : public G2Record<EventConfig>, public BaseConfig {
public:
    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& partsLayout();

    EventConfig() : BaseConfig(2) {}

    EventConfigAlarmIn alarmIn;
    EventConfigMotion motion;
    EventConfigVideoLoss videoLoss;
    EventConfigVideoBlind videoBlind;
    EventConfigTextIn textIn;
    EventConfigSystem system;
    EventConfigAudio audio;
    EventConfigTripZone tripZone;
    EventConfigTampering tampering;
    EventConfigNotificationSchedule notificationSchedule;
    EventConfigFaceDetection faceDetection;
    EventConfigNetworkFailover networkFailover;
    EventConfigVALoss vaLoss;
    EventConfigPIR pir;
    EventConfigAutoTracking autoTracking;
};

}  // namespace Ovix
