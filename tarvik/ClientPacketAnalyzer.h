#pragma once
// The client's packet analyzer: the conversions the client session uses, the
// three login request builders, and the dispatch of every packet a device
// sends after the login (and of the few the session passes on during it) to
// the handler its row in tarvik/Packets.h names.

#include <cstdint>

#include "tarvik/PacketAnalyzer.h"

namespace Ovix {

class G2MemoryStream;
class G2String;
class LoginCredential;
class Type271Record;

class ClientPacketAnalyzer : public PacketAnalyzer {
public:
    // Login request types.
    enum LoginType : std::uint16_t {
        kLegacyLoginRequest = 0,
        kLoginRequest = 1,
        kEncryptedLoginRequest = 4,
    };

    ClientPacketAnalyzer() = default;
    ~ClientPacketAnalyzer() override;

    // A type of the catalogue is read as its row says and handed to the
    // row's ClientFacade handler (listener is the client facade); every
    // other type goes to the base. Reader exceptions reach the caller before
    // the handler is called.
    bool analyze(std::int32_t handle, Packet& packet, CommonFacade& listener) override;

    // A protocol-packed time as seconds since 1970 (local wall-clock), -1
    // when it does not form a time.
    virtual std::int64_t convertTime(std::uint32_t protocolTime);
    // The access level of login-reply flags: 2 when the two low bits are 01,
    // else 3 when bit 1 is set, else 0.
    virtual std::int32_t convertFlags(std::uint32_t flags);

    // Type 0, header kind 1 or 2: 16 bytes of the user field, then the first
    // 10 password bytes scrambled (26 body bytes).
    virtual bool makeLegacyLoginRequest(Packet& packet, const LoginCredential& credential, std::uint8_t headerKind);
    // Type 1, header kind 1 or 2: 16 bytes of the user field, 64 bytes of the
    // password field, then an archive: 1 client key text, 2 UINT8 option,
    // 3 response text, 4 the extra object (when given), 5 the sealed token
    // block (login method 5 only).
    virtual bool makeLoginRequest(Packet& packet, const LoginCredential& credential, const G2String& clientKeyText,
                                  const G2String& deviceKeyText, std::uint8_t headerKind,
                                  const G2Object* extraObject);
    // Type 4, header kind 2: an archive: 1 the sealed token block, 2 client key
    // text, 3 response text, 7 the extra object (when given).
    virtual bool makeEncryptedLoginRequest(Packet& packet, const LoginCredential& credential,
                                           const G2String& clientKeyText, const G2String& deviceKeyText,
                                           const G2Object* extraObject);

    // Type 24, header kind 2: u32 value (the client's protocol code, the
    // answer to the device's request for the extended hello).
    virtual bool makeType24(Packet& packet, std::uint32_t value);

    // Type 271 with the record's 48 bytes (flag set), or its short form as
    // type 1201 (flag clear, UpgradeFileHeader::fromType271).
    bool makeType271(Packet& packet, const Type271Record& record, bool flag);

    // "nonce:token:response" in its packed form, encrypted with the device's
    // public key; empty when the key does not import or encryption fails.
    static void sealToken(const LoginCredential& credential, const G2String& deviceKeyText, G2MemoryStream& block);
};

}  // namespace Ovix
