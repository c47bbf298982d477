#pragma once
// The remote status of a recorder (kind 100) and of an IP camera (kind 200):
// per-channel status arrays for each event kind the product supports, status
// bytes, two times, a per-channel analytics map, and a group of lists (extra
// information per channel, disk states, alarm-output reasons by number).
// A device sizes the arrays from its product information; a client reads
// them as they come.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"
#include "records/status/G2DeviceInfo.h"
#include "records/status/G2RemoteStatus.h"
#include "records/status/G2RemoteStatusDevices.h"

namespace Ovix {

class G2RemoteStatus_VideoServer : public G2Record<G2RemoteStatus_VideoServer, G2RemoteStatus> {
public:
    class ChannelExtraInfo : public G2Record<ChannelExtraInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        std::vector<std::uint8_t> values;
    };

    // One disk.
    class DiskStatus : public G2Record<DiskStatus> {
    public:
        class Smart : public G2Record<Smart> {
        public:
            static const G2RecordLayout& recordLayout();

            std::int8_t status = -1;
        };
        class Temperature : public G2Record<Temperature> {
        public:
            static const G2RecordLayout& recordLayout();

            std::int8_t status = -1;
            std::int8_t level = 0;
            float value = 0.0f;
        };

        static const G2RecordLayout& recordLayout();

        std::int16_t id = -1;
        std::int8_t status2 = 0;
        std::int8_t status3 = -1;
        std::int8_t status4 = 0;
        std::int8_t status5 = 0;
        std::int8_t status6 = 0;
        G2String text;
        Smart smart;
        Temperature temperature;
    };

    // An alarm output's reason and the events behind it.
    class AlarmOutReason : public G2Record<AlarmOutReason> {
    public:
        class EventElement : public G2Record<EventElement> {
        public:
            explicit EventElement(std::int32_t code = -1, std::int32_t parameter = 0)
                : code(code), parameter(parameter) {}
            static const G2RecordLayout& recordLayout();

            std::int32_t code;
            std::int32_t parameter;
        };
        // By code, then parameter (signed).
        struct Order {
            bool operator()(const EventElement& a, const EventElement& b) const {
                return a.code != b.code ? a.code < b.code : a.parameter < b.parameter;
            }
        };

        static const G2RecordLayout& recordLayout();

        std::uint32_t reason = 0;
        std::set<EventElement, Order> events;
    };

    // Kind 100. With a recorder product (a video server or a subclass), each
    // per-channel array whose event code the product lists is made with its
    // element count, every element 2, and one channel extra information per
    // camera; any product gives its version texts.
    explicit G2RemoteStatus_VideoServer(const G2ProductInfo* product = nullptr);
    G2RemoteStatus_VideoServer(const G2RemoteStatus_VideoServer& other) = default;
    G2RemoteStatus_VideoServer& operator=(const G2RemoteStatus_VideoServer& other) = default;

    static const G2RecordLayout& recordLayout();
    static const G2RecordLayout& detailListsLayout();

    std::uint8_t value120 = 0;
    std::vector<std::uint8_t> status140, status141, status142, status143, status144, status145, status146,
        status147, status148, status149, status150, status151, status152, status153, status155, status156,
        status157, status218, status158, status159, status160, status180, status181, status154, status183,
        status184;
    std::uint8_t value182 = 100;
    G2Time time200;
    G2Time time201;
    std::uint8_t value210 = 100, value211 = 100, value212 = 100, value213 = 100, value214 = 100;
    G2DeviceInfo deviceInfo;  // not archived
    std::uint8_t value224 = 0;
    std::uint8_t value228 = 0;
    std::uint8_t value225 = 0;
    std::uint8_t value226 = 0;
    std::array<std::uint8_t, 6> bytes227{};
    bool flag217 = false;
    std::map<std::int32_t, G2RemoteStatus_VADevice::VAChannel> vaChannels;
    std::vector<ChannelExtraInfo> channelExtraInfos;
    std::vector<DiskStatus> diskStatuses;
    std::map<std::int32_t, AlarmOutReason> alarmOutReasons;
};

class G2RemoteStatus_VideoDewarpInfo : public G2Record<G2RemoteStatus_VideoDewarpInfo> {
public:
    static const G2RecordLayout& recordLayout();

    std::int8_t value1 = -1;
    std::int16_t value2 = 0, value3 = 0, value4 = 0, value5 = 0;
    std::int8_t value6 = -1;
    std::int16_t value7 = 1800;
};

class G2RemoteStatus_IpCamera : public G2Record<G2RemoteStatus_IpCamera, G2RemoteStatus_VideoServer> {
public:
    // The recorder status of the product (an IP camera is a video server),
    // then kind 200.
    explicit G2RemoteStatus_IpCamera(const G2ProductInfo* product = nullptr);
    G2RemoteStatus_IpCamera(const G2RemoteStatus_IpCamera& other) = default;
    G2RemoteStatus_IpCamera& operator=(const G2RemoteStatus_IpCamera& other) = default;

    static const G2RecordLayout& recordLayout();

    std::uint8_t value220 = 0;
    bool flag221 = false;
    bool flag222 = false;
    bool flag223 = false;
    bool flag229 = false;
    G2RemoteStatus_VideoDewarpInfo dewarpInfo;
};

}  // namespace Ovix
