// libFuzzer target: arbitrary bytes read as a STUN message, written back
// into one datagram and printed; then handed, as a received datagram, to a
// STUN endpoint that is not open and has a request pending under the input's
// transaction id, whose listener reads the response's attributes. Only
// G2Exceptions may come out; anything else is a finding.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "pemra/SocketAddress.h"
#include "qiv/G2StunClient.h"
#include "qiv/G2StunMessage.h"

namespace {

using namespace Ovix;

// Reads what the NAT discoverer and the proxy read of a response.
class ReadingListener : public G2StunClientListener {
public:
    void requestFailed(const G2StunMessage& request, bool) override { request.toString(); }
    void responseReceived(const G2StunMessage&, const G2StunMessage& response, const SocketAddress&) override {
        for (std::uint16_t type : {G2StunAttribute::kMappedAddress, G2StunAttribute::kChangedAddress}) {
            if (const auto* a = response.attributeAs<G2StunAddressAttribute>(type)) {
                SocketAddress(a->addressText(), a->port, false);
            }
        }
        if (const auto* e = response.attributeAs<G2StunErrorCodeAttribute>(G2StunAttribute::kErrorCode)) {
            e->reason.toNarrow();
        }
        response.toString();
    }
};

void readAndWriteBack(const std::uint8_t* data, std::size_t size) {
    G2MemoryStream in(static_cast<std::uint32_t>(size), true);
    if (size > 0) in.writeBytes(data, static_cast<std::uint32_t>(size));
    in.setByteOrder(G2Stream::kBigEndian);
    in.seek(0);
    G2StunMessage message;
    try {
        message.readRaw(in);
    } catch (const G2Exception&) {
        return;
    }
    message.toString();
    G2StunMessage copy = message;
    copy.updateLength();
    std::array<std::uint8_t, G2StunCommon::kDatagramSize> buffer{};
    G2MemoryStream out(buffer.data(), G2StunCommon::kDatagramSize, 0);
    out.setByteOrder(G2Stream::kBigEndian);
    try {
        copy.writeRaw(out);
    } catch (const G2Exception&) {
        // Larger than one datagram.
    }
}

void handleDatagram(const std::uint8_t* data, std::size_t size) {
    ReadingListener listener;
    G2StunClient client(u"Stun:Fuzz");
    client.setListener(&listener, 0);
    G2StunMessage request(G2StunMessage::kBindingRequest);
    if (size >= G2StunMessage::kHeaderSize) std::copy(data + 8, data + 20, request.transactionId.begin());
    request.updateLength();
    const SocketAddress sender(u"127.0.0.1", 3478, false);
    client.sendRequest(request, sender, 1000, 7);
    try {
        client.onDatagram(data, size, sender);
    } catch (const G2Exception&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > G2StunCommon::kDatagramSize) return 0;  // the endpoint never receives more
    readAndWriteBack(data, size);
    handleDatagram(data, size);
    return 0;
}
