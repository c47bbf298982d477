#pragma once
// The device's network description from its hello reply: hardware address,
// the SSL mode it asks for, its service ports and further entries it sends.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/object/G2Object.h"
#include "core/record/G2Record.h"

namespace Ovix {

class ServerNetworkInfo : public G2Object {
public:
    static constexpr std::size_t kPortCount = 9;
    static constexpr std::size_t kMaxEntryLength = 255;
    // Port indexes the login control reads.
    enum Port : std::size_t { kAdminPort = 0, kWatchPort = 1, kSearchPort = 2, kAudioPort = 4, kWebPort = 5 };

    ServerNetworkInfo();
    ServerNetworkInfo(const ServerNetworkInfo& other) = default;
    ServerNetworkInfo& operator=(const ServerNetworkInfo& other) = default;
    ~ServerNetworkInfo() override;

    // Zeroes the address, the SSL mode and the ports; keeps the entries.
    void init();

    // Archive: 1 UINT8 array of the 6 address bytes, 2 INT32 SSL mode, 3
    // UINT16 array of the 9 ports, 4 (only with entries) a level holding 1
    // UINT8 entry count and one UINT8 array per entry from tag 2 on. Reading
    // never stores more than the fields hold (6 bytes, 9 ports, 255 bytes per
    // entry); an absent item leaves its field.
    static const G2RecordLayout& recordLayout();
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    std::unique_ptr<G2Object> clone() const override;

    friend bool operator==(const ServerNetworkInfo& a, const ServerNetworkInfo& b);

    std::array<std::uint8_t, 6> hardwareAddress{};
    std::int32_t sslMode = 0;
    std::array<std::uint16_t, kPortCount> ports{};
    std::vector<std::vector<std::uint8_t>> extraEntries;
};

}  // namespace Ovix
