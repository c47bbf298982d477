/*
 * Declares the video-loss, video-blind, tampering and analytics-loss sections. Each is a list of
 * items with their own actions, and the first three also have an ignore window at the section
 * level. Member order here does not follow the tag order of the layouts.
 */
#pragma once
// The event sub-sections about the picture: video loss, video blind,
// tampering and loss of the video-analytics stream.

#include <cstdint>
#include <vector>

#include "config/event/EventConfigActionToTake.h"
#include "core/record/G2Record.h"

namespace Ovix {

class EventConfigVideoLoss : public G2Record<EventConfigVideoLoss> {
public:
    static const G2RecordLayout& recordLayout();

    class VideoLossItem : public G2Record<VideoLossItem> {
    public:
        static const G2RecordLayout& recordLayout();

        // Both loss times are floats with a default of 0.1, matching the float32<> entries of the
        // layout.
        float networkLossIgnoreTime = 0.1f;
        float analogLossIgnoreTime = 0.1f;
        EventConfigActionToTake action;
    };

    std::vector<VideoLossItem> videoLossItem;
    bool useIgnoringTime = false;
    std::uint32_t ignoreTimeBegin = 0;
    std::uint32_t ignoreTimeEnd = 0;
    std::uint16_t obscuration = 0;
};

class EventConfigVideoBlind : public G2Record<EventConfigVideoBlind> {
public:
    static const G2RecordLayout& recordLayout();

    class VideoBlindItem : public G2Record<VideoBlindItem> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        std::uint8_t blackSensitivity = 1;
        std::uint8_t whiteSensitivity = 1;
        // The default activation time is -1, which needs the signed type; the tampering item
        // shares both the type and the default.
        std::int16_t activationTime = -1;
        EventConfigActionToTake action;
    };

    std::vector<VideoBlindItem> videoBlindItem;
    bool useIgnoreTime = false;
    std::uint32_t ignoreTimeBegin = 0;
    std::uint32_t ignoreTimeEnd = 0;
};

class EventConfigTampering : public G2Record<EventConfigTampering> {
public:
    static const G2RecordLayout& recordLayout();

    class TamperingItem : public G2Record<TamperingItem> {
    public:
        static const G2RecordLayout& recordLayout();

        bool use = false;
        std::uint8_t sensitivity = 1;
        std::int16_t activationTime = -1;
        EventConfigActionToTake action;
    };

    bool useIgnoreTime = false;
    std::uint32_t ignoreTimeBegin = 0;
    std::uint32_t ignoreTimeEnd = 0;
    // Declared last, yet the layout puts this list first, at tag 1.
    std::vector<TamperingItem> tamperingItem;
};

// The list is taken afresh on every read and leaves no trace when empty.
class EventConfigVALoss : public G2Record<EventConfigVALoss> {
public:
    static const G2RecordLayout& recordLayout();

    class VALossItem : public G2Record<VALossItem> {
    public:
        static const G2RecordLayout& recordLayout();

        // The item's only setting besides its action; it is a float, like the video-loss times.
        float ignoreTime = 0.1f;
        EventConfigActionToTake action;
    };

    std::vector<VALossItem> vaLossItem;
};

}  // namespace Ovix
