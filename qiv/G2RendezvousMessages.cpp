// The rendezvous messages' field lists.

#include "qiv/G2RendezvousMessages.h"

#include "core/record/G2RecordFields.h"

namespace Ovix {

const G2RecordLayout& G2RendezvousMsg::Header::recordLayout() {
    using C = G2RendezvousMsg::Header;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value>(1),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RendezvousMsg::Header", kFields);
    return kLayout;
}

const G2RecordLayout& G2RendezvousMsg::recordLayout() {
    using C = G2RendezvousMsg;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        record<&C::header>(1),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RendezvousMsg", kFields);
    return kLayout;
}

const G2RecordLayout& G2RendezvousMsgRequest::recordLayout() {
    using C = G2RendezvousMsgRequest;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value11>(11),
        record<&C::key>(12),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RendezvousMsgRequest", kFields);
    return kLayout;
}

G2RendezvousMsgHolePunchingRequest::G2RendezvousMsgHolePunchingRequest(const G2QivKey& key,
                                                                       const SocketAddress& stunServer,
                                                                       const SocketAddress& mappedAddress)
    : G2Record(key), stunServer(stunServer), mappedAddress(mappedAddress) {}

const G2RecordLayout& G2RendezvousMsgHolePunchingRequest::recordLayout() {
    using C = G2RendezvousMsgHolePunchingRequest;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value21>(21),
        object<&C::stunServer>(22),
        object<&C::mappedAddress>(23),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RendezvousMsgHolePunchingRequest", kFields);
    return kLayout;
}

G2RendezvousMsgRelayRequest::G2RendezvousMsgRelayRequest(const G2QivKey& key) : G2Record(key) {}

const G2RecordLayout& G2RendezvousMsgRelayRequest::recordLayout() {
    using C = G2RendezvousMsgRelayRequest;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value21>(21),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RendezvousMsgRelayRequest", kFields);
    return kLayout;
}

const G2RecordLayout& G2RendezvousMsgHolePunchingStart::recordLayout() {
    using C = G2RendezvousMsgHolePunchingStart;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value21>(21),
        uint32<&C::result>(22),
        object<&C::peerAddress>(23),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RendezvousMsgHolePunchingStart", kFields);
    return kLayout;
}

const G2RecordLayout& G2RendezvousMsgRelayStart::recordLayout() {
    using C = G2RendezvousMsgRelayStart;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value21>(21),
        uint32<&C::result>(22),
        object<&C::relayServer>(23),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RendezvousMsgRelayStart", kFields);
    return kLayout;
}

const G2RecordLayout& G2RendezvousMsgRequestQivStun::recordLayout() {
    using C = G2RendezvousMsgRequestQivStun;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value21>(21),
        object<&C::address22>(22),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RendezvousMsgRequestQivStun", kFields);
    return kLayout;
}

const G2RecordLayout& G2RendezvousMsgElementRegisterResult::recordLayout() {
    using C = G2RendezvousMsgElementRegisterResult;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value11>(11),
        uint32<&C::value12>(12),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2RendezvousMsgElementRegisterResult", kFields);
    return kLayout;
}

}  // namespace Ovix
