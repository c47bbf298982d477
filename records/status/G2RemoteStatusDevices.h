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
    // One analysed channel.
    class VAChannel : public G2Record<VAChannel> {
    public:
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

    static const G2RecordLayout& recordLayout();

    std::uint8_t value125 = 0;
    std::uint8_t value126 = 0;
};

}  // namespace Ovix
