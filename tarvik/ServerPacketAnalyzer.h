#pragma once
// The device side's codec: it reads what a client sends during the hello and
// the login, writes the device's hello and login replies, and decodes every
// packet a logged-in client sends for the server facade. One analyzer serves
// every session of a facade at once; it keeps no state of a connection. The
// version it announces is set by the serving application before the server
// starts (the default product type -1 makes every hello reply read as a
// refusal to a client).

#include <cstdint>

#include "core/record/VersionInfo.h"
#include "tarvik/PacketAnalyzer.h"

namespace Ovix {

class G2Object;
class G2PrewrittenObject;
class G2String;
class LoginCredential;
class ServerNetworkInfo;

class ServerPacketAnalyzer : public PacketAnalyzer {
public:
    // Packet types of the hello and the login.
    enum Type : std::uint16_t {
        kLegacyLoginRequest = 0,
        kLoginRequest = 1,
        kLoginResult = 3,
        kHello = 10,
        kHelloReply = 20,
        kExtendedHelloRequest = 23,
        kExtendedHello = 24,
        kExtendedHelloReply = 25,
    };

    // Client kinds (the byte after the hello's version text) whose requests
    // are filtered.
    static constexpr std::uint8_t kClientKindExternal = 0x78;  // 'x'
    static constexpr std::uint8_t kClientKindPlain = 0x70;     // 'p'
    // The identifier that opens a hello and its replies.
    static constexpr std::uint32_t kProtocolId = 0x198C8C14;

    ServerPacketAnalyzer();
    ~ServerPacketAnalyzer() override;

    // Decodes one packet of a logged-in client. listener is the serving
    // facade. The session's client kind may filter the packet out (true, no
    // call); everything this analyzer does not decode itself goes to the
    // base (echo, time sync, objects, otherwise onUnknownPacket). Throws
    // InvalidHandleException "CommonFacade::sessionByHandle" for an unmapped
    // handle before anything is read.
    bool analyze(std::int32_t handle, Packet& packet, CommonFacade& listener) override;

    // The version this server announces.
    virtual const VersionInfo& versionInfo() const;
    // Set by the serving application before the server starts (not while
    // sessions run).
    void setVersionInfo(const VersionInfo& version) { version_ = version; }

    // ---- readers of the hello and the login (body position on entry) ---------------
    // Identifier (not compared), product type, product code, 4 version
    // bytes into version (the text ends at the first zero byte).
    virtual bool readHello(VersionInfo& version, Packet& packet);
    // The client's protocol code of a type-24 packet.
    virtual bool readExtendedHello(std::uint32_t& protocolCode, Packet& packet);
    // Type 0: 16 user bytes, 10 scrambled password bytes. With hash the
    // password is replaced by its SHA-256 as 64 upper-case hex digits (login
    // method 1), otherwise kept as it is (method 0).
    virtual bool readLegacyLoginRequest(LoginCredential& credential, Packet& packet, bool hash);
    // Type 1: 16 user bytes, 64 password bytes (method 1), then, when bytes
    // remain, an archive: 1 the client's key text, 2 UINT8 option (kept when
    // absent), 3 response text. Method 2 when the credential's nonce and the
    // response are both set.
    virtual bool readLoginRequest(LoginCredential& credential, G2String& clientKeyText, Packet& packet);

    // ---- writers of the hello and login replies (header kind 2, no filler) ---------
    // Type 20: identifier, product type, product code, 4 version bytes, then
    // an archive: 1 network description, 2 product description (when given,
    // written once for every reply: see ServerFacade::helloProduct), 3 extra
    // object (when given), 4 nonce (when not empty).
    virtual bool makeHelloReply(Packet& packet, const ServerNetworkInfo& network, const G2PrewrittenObject* product,
                                const G2Object* extra, const G2String& nonce);
    // Type 3: u32 code, u32 extra, then an archive whose item 2 is text.
    virtual bool makeLoginResult(Packet& packet, std::uint32_t code, std::uint32_t extra, const G2String& text);
    // Type 23 with an empty body.
    virtual bool makeExtendedHelloRequest(Packet& packet);
    // Type 25: the fields of type 20, the compatible byte, the server's OEM
    // code, then the archive of type 20.
    virtual bool makeExtendedHelloReply(Packet& packet, std::uint8_t compatible, std::uint32_t serverOemCode,
                                        const ServerNetworkInfo& network, const G2PrewrittenObject* product,
                                        const G2Object* extra, const G2String& nonce);
    // Type 25 refusal: identifier, 0xFFFFFFFF, 0, the version text in its
    // counted form, byte 0, 0xFFFFFFFF; no archive.
    virtual bool makeHelloRefusal(Packet& packet);

    // The type a request of a logged-in client is looked up by (24, 2152 and
    // 2202 -> 16; 29 -> 105; 2151 and 2201 -> 15; 2203 -> 104).
    static std::uint16_t aliasedType(std::uint16_t type);
    // False when a session of the client kind may not send the type ('x':
    // only 152, 302, 347 and 360; 'p': only 364 to 372, even numbers).
    static bool passesKindFilter(std::uint8_t clientKind, std::uint16_t type);

    // Whether hello replies carry the device's network record (item 1 of
    // their archive); on by default. Set before the server starts.
    void setSendsNetworkRecord(bool on) { sendsNetworkRecord_ = on; }
    bool sendsNetworkRecord() const { return sendsNetworkRecord_; }
    // Whether hello replies carry their archive at all (the network record,
    // the product, the status and the nonce); off plays a legacy device,
    // whose reply ends after its version. On by default. Set before the
    // server starts.
    void setSendsDeviceArchive(bool on) { sendsDeviceArchive_ = on; }

private:
    // The four fields that open types 20 and 25.
    void writeVersionHead(Packet& packet) const;
    // The archive of types 20 and 25, then the end of the packet.
    void writeDeviceArchive(Packet& packet, const ServerNetworkInfo& network, const G2PrewrittenObject* product,
                            const G2Object* extra, const G2String& nonce) const;

    VersionInfo version_;
    bool sendsNetworkRecord_ = true;
    bool sendsDeviceArchive_ = true;
};

}  // namespace Ovix
