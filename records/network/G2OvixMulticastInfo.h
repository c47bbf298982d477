#pragma once
// The multicast group address and port on which a device sends the media of
// each channel and stream, with one text per channel and stream.

#include <cstdint>
#include <map>
#include <utility>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2OvixMulticastAddress : public G2Record<G2OvixMulticastAddress> {
public:
    static const G2RecordLayout& recordLayout();

    // "Address : <address>, Port : <port>".
    G2String toString() const override;

    G2String address;
    std::uint16_t port = 0;
};

// The archive form holds the entries as four parallel lists (channels,
// streams, addresses, texts), in key order; the text of an entry is the one
// stored under its key (an empty one where there is none).
class G2OvixMulticastInfo : public G2Record<G2OvixMulticastInfo> {
public:
    // Channel, then stream.
    using Key = std::pair<std::int32_t, std::int32_t>;

    static const G2RecordLayout& recordLayout();

    // One line per address, in key order: "Channel <c>, Stream <s> (<address>)" and CR LF.
    G2String toString() const override;

    std::map<Key, G2OvixMulticastAddress> addresses;
    std::map<Key, G2String> texts;
};

}  // namespace Ovix
