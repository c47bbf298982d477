#pragma once
// How to reach and log in to one device: its address and how to resolve it,
// the account, the MAC address and ports, the protocols that carry commands
// and media, the ONVIF profile token and service paths, and URI entries.
// It travels inside camera registrations, camera relays and the video-analytics
// configuration, and over relay channels.
//
// The archive form starts with the record's version; a reader takes older
// versions and converts their values.

#include <array>
#include <cstdint>
#include <vector>

#include "core/record/G2Record.h"
#include "core/text/G2Secret.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2NetworkInfo : public G2Record<G2NetworkInfo> {
public:
    static constexpr std::int32_t kCurrentVersion = 772;
    static constexpr std::size_t kServicePaths = 4;

    // The class version. A copy takes it along; an assignment leaves the
    // target's version as it is (so a record assigned from an older one keeps
    // its own).
    class Version : public G2Record<Version> {
    public:
        Version() = default;
        Version(const Version& other) = default;
        Version& operator=(const Version& /*other*/) { return *this; }

        static const G2RecordLayout& recordLayout();

        std::int32_t value = kCurrentVersion;
    };

    // One URI entry; the meaning of its parts is the device's.
    class Uri : public G2Record<Uri> {
    public:
        static const G2RecordLayout& recordLayout();

        G2String part1;
        G2String part2;
        G2String part3;
    };

    static const G2RecordLayout& recordLayout();

    // The archive form of this or an older version (the version read decides
    // which items exist); the record's own version stays as it is.
    void read(G2Archive& archive) override;

    Version version;
    std::int32_t addressType = -1;
    std::int32_t resolveAddressType = -1;
    // 0 turns the media types that are -1 into 0 on reading.
    std::int32_t commandProtocolType = -1;
    std::int32_t mediaStreamingProtocolType = -1;
    std::int32_t mediaRecordProtocolType = -1;
    std::int32_t mediaSearchProtocolType = -1;
    G2String address;
    G2String userId;
    G2Secret password;
    G2String extraServerAddress;
    std::array<std::uint8_t, 6> macAddress{};
    std::array<std::uint16_t, 12> port{};
    G2String profileToken;
    G2String rtrpUri;
    G2String httpRtspUri;
    // Always kServicePaths entries.
    std::vector<G2String> onvifServicePath = std::vector<G2String>(kServicePaths);
    std::vector<G2String> onvifExtraServicePath = std::vector<G2String>(2);
    G2String resolvedAddress;
    std::vector<Uri> uri;
    std::array<std::uint32_t, 4> uriIndex{};
    std::uint8_t encryptionType = 0;
    std::vector<std::uint8_t> uriSeparatorIndex;
};

}  // namespace Ovix
