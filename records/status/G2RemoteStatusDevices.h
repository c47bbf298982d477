#pragma once
// The remote status of a video-analytics device (kind 300), an alarm device
// (400) and a lamp device (500).

#include <cstdint>
#include <map>
#include <vector>

#include "core/record/G2Record.h"
#include "records/status/G2RemoteStatus.h"

namespace Ovix {

class G2RemoteStatus_VADevice : public G2Record<G2RemoteStatus_VADevice, G2RemoteStatus> {
public:
    // One analysed channel. Archive: 1, 2 UINT8; 3 UINT8 array (only when not
    // empty; absent keeps the list, an empty item empties it); 4-8 UINT8.
    // Scalars keep their value when absent.
    class VAChannel : public G2Record<VAChannel> {
    public:
        VAChannel() = default;
        static const G2RecordLayout& recordLayout();

        std::uint8_t value1 = 0;
        std::uint8_t value2 = 0;
        std::vector<std::uint8_t> values;
        std::uint8_t value4 = 100, value5 = 100, value6 = 100, value7 = 100, value8 = 100;
    };

    // Kind 300; with a video-analytics product, one default channel per
    // channel its analysis caps name (value1).
    explicit G2RemoteStatus_VADevice(const G2ProductInfo* product = nullptr);
    G2RemoteStatus_VADevice(const G2RemoteStatus_VADevice& other) = default;
    G2RemoteStatus_VADevice& operator=(const G2RemoteStatus_VADevice& other) = default;

    // After 20, 21: 120-124 the texts; with details: 125 the channels (object
    // list, when there are any), 126/127 the values' keys and values (INT32
    // arrays, when there are any). Reading empties both collections; the map
    // is filled only when 126 and 127 have the same count.
    static const G2RecordLayout& recordLayout();

    std::vector<VAChannel> channels;
    std::map<std::int32_t, std::int32_t> channelValues;
};

class G2RemoteStatus_AlarmDevice : public G2Record<G2RemoteStatus_AlarmDevice, G2RemoteStatus> {
public:
    // Kind 400; with an alarm-device product, status130 and status132 get as
    // many zeros as its device caps' value4, status131 as value5.
    explicit G2RemoteStatus_AlarmDevice(const G2ProductInfo* product = nullptr);
    G2RemoteStatus_AlarmDevice(const G2RemoteStatus_AlarmDevice& other) = default;
    G2RemoteStatus_AlarmDevice& operator=(const G2RemoteStatus_AlarmDevice& other) = default;

    // After 20, 21: 120-124 the texts, 127, 128 UINT8; with details: 125,
    // 126 UINT8 and 129-132 UINT8 arrays (when not empty). Scalars keep their
    // value when absent; each list is emptied and refilled from its item.
    static const G2RecordLayout& recordLayout();

    std::uint8_t value125 = 0;
    std::uint8_t value126 = 0;
    std::vector<std::uint8_t> status129;
    std::uint8_t value127 = 0;
    std::uint8_t value128 = 0;
    std::vector<std::uint8_t> status130;
    std::vector<std::uint8_t> status131;
    std::vector<std::uint8_t> status132;
};

class G2RemoteStatus_LampDevice : public G2Record<G2RemoteStatus_LampDevice, G2RemoteStatus> {
public:
    explicit G2RemoteStatus_LampDevice(const G2ProductInfo* product = nullptr);
    G2RemoteStatus_LampDevice(const G2RemoteStatus_LampDevice& other) = default;
    G2RemoteStatus_LampDevice& operator=(const G2RemoteStatus_LampDevice& other) = default;

    // After 20, 21: 120-124 the texts, 125 and 126 UINT8, always written,
    // kept when absent.
    static const G2RecordLayout& recordLayout();

    std::uint8_t value125 = 0;
    std::uint8_t value126 = 0;
};

}  // namespace Ovix
