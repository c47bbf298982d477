#pragma once
// One packet type of the catalogue as a row: its type number, its body
// (tarvik/PacketSchema.h) and how each side binds it. A row is a type:
//
//   using ResponseFileList = Row<293, Body<Object<1, G2String>, Objects<2, G2String>, Length<3>, Block<4>>,
//                                OnClient<&ClientFacade::onResponseFileList>,
//                                Answered<u"ServerFacade::sendResponseFileList", WriterFailure::kRaise>>;
//
// From that one line come the client's dispatch to onResponseFileList, the
// server's writer (ServerFacade::respond<ResponseFileList>) and, for rows the
// client sends, its sender (ClientFacade::send<Row>) and the server's
// dispatch. tarvik/Packets.h holds the rows; docs/packets.md shows how one is
// added.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Ovix {

class Packet;

namespace PacketSchema {

// A byte block handed to a handler or given to a sender: in place, valid
// while the call runs.
using Bytes = std::span<const std::uint8_t>;

// What a responder does when its analyzer refuses to write the packet.
enum class WriterFailure {
    kRaise,              // UnsupportedPacketTypeException with the responder's name
    kSendAnyway,         // the request packet is sent whatever the writer says
    kSendAnywayQuietly,  // as kSendAnyway, and protocol exceptions are swallowed
    kSkip,               // nothing is sent
};

// A text given as a template argument (an exception message).
template <std::size_t N>
struct Name {
    char16_t text[N]{};
    constexpr Name(const char16_t (&source)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = source[i];
    }
};

// ---- bindings -----------------------------------------------------------------------------

// The client reads the packet and calls this ClientFacade handler.
template <auto Handler>
struct OnClient {
    static constexpr auto kClientHandler = Handler;
};

// The server reads the packet and calls this ServerFacade handler; with a
// guard, only when the guard (a ServerFacade member without arguments)
// returns true.
template <auto Handler, auto Guard = nullptr>
struct OnServer {
    static constexpr auto kServerHandler = Handler;
    static constexpr auto kServerGuard = Guard;
};

// The client sends the packet (ClientFacade::send<Row>); the text is the
// message of the UnsupportedPacketTypeException raised when the session's
// analyzer refuses it.
template <Name SenderName = Name(u"makeFunc")>
struct Sent {
    static constexpr const char16_t* kSenderName = SenderName.text;
};

// The server writes the packet (ServerFacade::respond<Row>) with this
// responder name and failure policy.
template <Name ResponderName = Name(u""), WriterFailure Failure = WriterFailure::kSkip>
struct Answered {
    static constexpr const char16_t* kResponderName = ResponderName.text;
    static constexpr WriterFailure kWriterFailure = Failure;
};

// Further types the reading side takes with the same body (the row's own
// type is the one written).
template <std::uint16_t... Types>
struct AlsoRead {
    static constexpr std::array<std::uint16_t, sizeof...(Types)> kAlsoRead{Types...};
};

template <std::uint16_t Type, class BodyType, class... Bindings>
struct Row : Bindings... {
    static constexpr std::uint16_t kType = Type;
    using Body = BodyType;
};

template <class R>
concept ClientReads = requires { R::kClientHandler; };
template <class R>
concept ServerReads = requires { R::kServerHandler; };
template <class R>
concept ClientSends = requires { R::kSenderName; };
template <class R>
concept ServerWrites = requires { R::kResponderName; };

// The rows of the catalogue, as one list.
template <class... Rows>
struct RowList {};

// Fills packet with one packet of the row (header kind 2, no filler);
// defined in tarvik/PacketSchema.h.
template <class R, class... Args>
void write(Packet& packet, const Args&... args);

}  // namespace PacketSchema
}  // namespace Ovix
