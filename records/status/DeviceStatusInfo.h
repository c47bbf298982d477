#pragma once
// The status of one device behind a recorder, as the recorder relays it.
// Nothing here interprets the items: they are carried unchanged, so most are
// named after their form and tag.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class DeviceStatusInfo : public G2Record<DeviceStatusInfo> {
public:
    // A short narrow text: a 16-bit byte count and the bytes. A text longer
    // than 65,535 bytes cannot be written (G2Exception); a read text ends at
    // its first zero byte. It adds nothing to a raw form.
    class String : public G2Record<String> {
    public:
        static const G2RecordLayout& recordLayout();

        String() = default;
        explicit String(std::string_view narrow) : text(narrow.begin(), narrow.end()) {}

        std::vector<std::uint8_t> text;
    };

    class RemoteControlStatusInfo : public G2Record<RemoteControlStatusInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        std::int8_t status = -1;
        std::uint32_t value = 0;
    };

    class AdvancedPtzInfo : public G2Record<AdvancedPtzInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint32_t version = 256;
        std::uint8_t value = 255;
        std::set<std::uint8_t> items;
    };

    class NetworkDeviceStatusInfo : public G2Record<NetworkDeviceStatusInfo> {
    public:
        class DeviceInfo : public G2Record<DeviceInfo> {
        public:
            static const G2RecordLayout& recordLayout();

            std::int32_t value1 = -1;
            std::int32_t value2 = -1;
            String text;
        };

        static const G2RecordLayout& recordLayout();

        DeviceInfo device;
        std::vector<DeviceInfo> devices2;
        std::vector<DeviceInfo> devices3;
        std::vector<DeviceInfo> devices4;
        std::vector<DeviceInfo> devices5;
        std::int8_t byte6 = -1;
        std::int8_t byte7 = -1;
        std::int8_t byte8 = -1;
        std::uint32_t value9 = 0;
        std::uint32_t value10 = 0;
        std::vector<AdvancedPtzInfo> advancedPtzInfos;
    };

    class StreamInfo : public G2Record<StreamInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint32_t version = 256;
        std::uint8_t byte2 = 0;
        std::uint8_t byte3 = 0;
        std::uint32_t value4 = 0;
        std::uint32_t value5 = 0;
        std::uint8_t byte6 = 0;
        std::uint8_t byte7 = 0;
        float real8 = 0.0F;
        bool flag9 = false;
        String text10;
        std::uint32_t value11 = 0;
        std::int8_t byte12 = -1;
        std::uint8_t byte13 = 0;
    };

    class MultiStreamInfo : public G2Record<MultiStreamInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint32_t version = 256;
        std::vector<StreamInfo> streams;
    };

    class RegisterInfo : public G2Record<RegisterInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        std::uint32_t version = 256;
        std::uint8_t byte2 = 0;
        std::array<std::uint8_t, 6> bytes3{};
    };

    class IPCameraStatus : public G2Record<IPCameraStatus> {
    public:
        class DewarpingDetail : public G2Record<DewarpingDetail> {
        public:
            static const G2RecordLayout& recordLayout();

            std::uint16_t value1 = 0;
            std::int32_t value3 = -1;
            std::uint32_t value2 = 0;
            std::int8_t byte4 = -1;
        };

        static const G2RecordLayout& recordLayout();

        std::int8_t byte1 = -1;
        DewarpingDetail dewarpingDetail;
    };

    class PerUserStatus : public G2Record<PerUserStatus> {
    public:
        static const G2RecordLayout& recordLayout();

        std::vector<std::int8_t> bytes;
    };

    class ChannelExtraInfo : public G2Record<ChannelExtraInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        std::vector<std::int8_t> bytes;
        std::vector<std::uint32_t> values;
    };

    class VAStatus : public G2Record<VAStatus> {
    public:
        static const G2RecordLayout& recordLayout();

        std::int8_t byte1 = -1;
        std::int8_t byte2 = -1;
        std::int8_t byte3 = -1;
        std::int8_t byte4 = -1;
        std::int8_t byte6 = -1;
        G2String text;
    };

    class VACameraStatus : public G2Record<VACameraStatus> {
    public:
        static const G2RecordLayout& recordLayout();

        std::int8_t byte1 = -1;
        std::int8_t byte2 = -1;
        std::int8_t byte3 = -1;
        std::int8_t byte4 = -1;
        std::int8_t byte5 = -1;
    };

    class AlarmBoxStatusInfo : public G2Record<AlarmBoxStatusInfo> {
    public:
        static const G2RecordLayout& recordLayout();

        std::int8_t byte2 = -1;
        G2String text;
    };

    class TwoFaStatus : public G2Record<TwoFaStatus> {
    public:
        static const G2RecordLayout& recordLayout();

        std::int8_t status = 0;
    };

    static const G2RecordLayout& recordLayout();

    String text1;
    std::vector<String> texts2;
    std::vector<std::int8_t> bytes3;
    std::vector<std::int8_t> bytes4;
    std::vector<std::int8_t> bytes5;
    std::vector<std::int8_t> bytes6;
    std::vector<std::int8_t> bytes7;
    std::vector<String> texts8;
    std::vector<std::int8_t> bytes9;
    std::vector<String> texts10;
    std::vector<std::int8_t> bytes11;
    std::vector<std::int8_t> bytes12;
    std::vector<std::uint32_t> values13;
    std::vector<std::uint32_t> values14;
    std::vector<std::uint32_t> values39;
    std::vector<std::int8_t> bytes44;
    std::map<std::int32_t, NetworkDeviceStatusInfo> networkDevices;
    std::vector<MultiStreamInfo> multiStreams;
    std::vector<std::int8_t> bytes16;
    // A reader that finds only the older single item gives a list of one.
    std::vector<RegisterInfo> registerInfos;
    std::vector<String> texts33;
    std::vector<std::int8_t> bytes34;
    // Older recorders send the PTZ value as the second of two bytes4 beside a
    // single bytes3; a read moves it into the first element.
    std::vector<AdvancedPtzInfo> advancedPtzInfos;
    std::vector<std::int8_t> bytes36;
    std::vector<String> texts37;
    std::vector<IPCameraStatus> ipCameraStatuses;
    PerUserStatus perUserStatus;
    std::vector<VAStatus> vaStatuses;
    std::vector<VACameraStatus> vaCameraStatuses;
    TwoFaStatus twoFaStatus;
    std::vector<String> texts45;
    std::vector<std::int8_t> bytes46;
    std::vector<std::int8_t> bytes49;
    std::vector<AlarmBoxStatusInfo> alarmBoxStatuses;
    std::map<std::int32_t, RemoteControlStatusInfo> remoteControlStatuses;
    std::vector<ChannelExtraInfo> channelExtraInfos;
};

}  // namespace Ovix
