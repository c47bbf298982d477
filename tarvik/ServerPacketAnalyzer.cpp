#include "tarvik/ServerPacketAnalyzer.h"

#include <string>
#include <string_view>

#include "core/archive/G2Archive.h"
#include "core/archive/G2PrewrittenObject.h"
#include "core/crypto/G2Crypto.h"
#include "core/text/G2String.h"
#include "pemra/Packet.h"
#include "tarvik/CommonFacade.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/Packets.h"
#include "tarvik/ServerFacade.h"
#include "tarvik/ServerNetworkInfo.h"
#include "tarvik/ServerSession.h"

namespace Ovix {

namespace {

constexpr std::uint32_t kVersionTextBytes = 4;

// The text of a zero-terminated field of at most n bytes.
std::string_view fieldText(const std::uint8_t* field, std::size_t n) {
    std::size_t length = 0;
    while (length < n && field[length] != 0) ++length;
    return {reinterpret_cast<const char*>(field), length};
}

// The server's side of a row: it reads the rows that name a ServerFacade
// handler; a guard, when the row has one, decides whether the handler is called.
template <class Row>
struct ServerSide {
    static constexpr bool kReads = PacketSchema::ServerReads<Row>;
    static void run(PacketSchema::Reader& reader, void* facade) {
        PacketSchema::readAndCall<Row, ServerFacade, Row::kServerHandler, Row::kServerGuard>(reader, facade);
    }
};

constexpr auto kServerTable = PacketSchema::makeTable<ServerSide>(Packets::Catalogue{});
static_assert(PacketSchema::typesUnique(kServerTable), "a type is read by two server rows");

}  // namespace

ServerPacketAnalyzer::ServerPacketAnalyzer() = default;

ServerPacketAnalyzer::~ServerPacketAnalyzer() = default;

const VersionInfo& ServerPacketAnalyzer::versionInfo() const { return version_; }

// ---- request dispatch ----------------------------------------------------------------

std::uint16_t ServerPacketAnalyzer::aliasedType(std::uint16_t type) {
    switch (type) {
        case 24:
        case 2152:
        case 2202:
            return 16;
        case 29:
            return 105;
        case 2151:
        case 2201:
            return 15;
        case 2203:
            return 104;
        default:
            return type;
    }
}

bool ServerPacketAnalyzer::passesKindFilter(std::uint8_t clientKind, std::uint16_t type) {
    switch (clientKind) {
        case kClientKindExternal:
            return type == 302 || type == 347 || type == 360 || type == 152;
        case kClientKindPlain:
            return type == 364 || type == 366 || type == 368 || type == 370 || type == 372;
        default:
            return true;
    }
}

bool ServerPacketAnalyzer::analyze(std::int32_t handle, Packet& packet, CommonFacade& listener) {
    packet.seekBody();
    // An unmapped handle raises here, before anything of the body is read.
    CommonSession& session = listener.sessionByHandle(handle);
    const auto* serverSession = dynamic_cast<const ServerSession*>(&session);
    const std::uint8_t kind = serverSession != nullptr ? serverSession->clientKind() : 0;
    const std::uint16_t type = packet.type();
    if (!passesKindFilter(kind, type)) return true;
    // No row has an aliased type (nor 152 or 302, which the kind filter lets
    // through), so those packets always end in the base.
    auto* server = dynamic_cast<ServerFacade*>(&listener);
    const PacketSchema::Entry* entry =
        server != nullptr ? PacketSchema::find(kServerTable.data(), kServerTable.size(), aliasedType(type)) : nullptr;
    if (entry == nullptr) return PacketAnalyzer::analyze(handle, packet, listener);
    PacketSchema::Reader reader(packet, handle, listener);
    entry->dispatch(reader, server);
    return true;
}

// ---- readers --------------------------------------------------------------------------

bool ServerPacketAnalyzer::readHello(VersionInfo& version, Packet& packet) {
    packet.readUInt32();  // the protocol identifier, not compared
    version.productType = static_cast<std::int32_t>(packet.readUInt32());
    version.productCode = static_cast<std::int32_t>(packet.readUInt32());
    std::uint8_t text[kVersionTextBytes] = {};
    packet.readBytes(text, kVersionTextBytes);
    version.versionText = G2String(std::string(fieldText(text, kVersionTextBytes)));
    return true;
}

bool ServerPacketAnalyzer::readExtendedHello(std::uint32_t& protocolCode, Packet& packet) {
    protocolCode = packet.readUInt32();
    return true;
}

bool ServerPacketAnalyzer::readLegacyLoginRequest(LoginCredential& credential, Packet& packet, bool hash) {
    std::uint8_t user[LoginCredential::kMaxUserLength] = {};
    packet.readBytes(user, sizeof user);
    std::uint8_t scrambled[kScrambledPasswordLength] = {};
    packet.readBytes(scrambled, sizeof scrambled);
    wipeBytes(packet.buffer() + packet.position() - sizeof scrambled, sizeof scrambled);
    std::uint8_t plain[kScrambledPasswordLength + 1] = {};
    unscramblePasswordField(plain, scrambled);
    wipeBytes(scrambled, sizeof scrambled);

    const std::string_view userText = fieldText(user, sizeof user);
    const std::string_view passwordText = fieldText(plain, kScrambledPasswordLength);
    if (hash) {
        G2String wide;
        wide.decode(passwordText, conversionLocale());
        G2String digest;
        sha256Hex(digest, wide);
        wipeText(wide);
        std::string narrow = digest.toNarrow();
        credential.setUserPassword(userText, narrow);
        wipeString(narrow);
        credential.loginMethod = 1;
    } else {
        credential.setUserPassword(userText, passwordText);
        credential.loginMethod = 0;
    }
    wipeBytes(plain, sizeof plain);
    return true;
}

bool ServerPacketAnalyzer::readLoginRequest(LoginCredential& credential, G2String& clientKeyText, Packet& packet) {
    std::uint8_t user[LoginCredential::kMaxUserLength] = {};
    packet.readBytes(user, sizeof user);
    std::uint8_t password[LoginCredential::kMaxPasswordLength] = {};
    // A short packet raises before anything is copied.
    packet.readBytes(password, sizeof password);
    // The field goes where it arrived as well.
    wipeBytes(packet.buffer() + packet.position() - sizeof password, sizeof password);
    credential.setUserPassword(fieldText(user, sizeof user), fieldText(password, sizeof password));
    wipeBytes(password, sizeof password);
    credential.loginMethod = 1;
    if (packet.remaining() > 0) {
        G2Archive archive;
        archive.attach(packet, false);
        archive.readObject(1, clientKeyText);
        std::uint8_t option = 0;
        if (archive.readUInt8(2, option)) credential.option = option;
        archive.readObject(3, credential.responseText);
        archive.detach();
    }
    if (!credential.nonceText.isEmpty() && !credential.responseText.isEmpty()) credential.loginMethod = 2;
    return true;
}

// ---- writers --------------------------------------------------------------------------------

void ServerPacketAnalyzer::writeVersionHead(Packet& packet) const {
    const VersionInfo& version = versionInfo();
    packet.writeUInt32(kProtocolId);
    packet.writeUInt32(static_cast<std::uint32_t>(version.productType));
    packet.writeUInt32(static_cast<std::uint32_t>(version.productCode));
    // Exactly four bytes: a shorter text is followed by zeros.
    char text[kVersionTextBytes] = {};
    const std::string narrow = version.versionText.toNarrow();
    for (std::size_t i = 0; i < kVersionTextBytes && i < narrow.size(); ++i) text[i] = narrow[i];
    packet.writeBytes(text, kVersionTextBytes);
}

void ServerPacketAnalyzer::writeDeviceArchive(Packet& packet, const ServerNetworkInfo& network,
                                              const G2PrewrittenObject* product, const G2Object* extra,
                                              const G2String& nonce) const {
    if (sendsDeviceArchive_) {
        G2Archive archive;
        archive.attach(packet, true);
        if (sendsNetworkRecord_) archive.writeObject(1, network);
        if (product != nullptr) archive.writePrewritten(2, *product);
        if (extra != nullptr) archive.writeObject(3, *extra);
        if (!nonce.isEmpty()) archive.writeObject(4, nonce);
        archive.detach();
    }
    // The packet ends after the archive's last byte.
    packet.seek(packet.size());
    packet.end(false);
}

bool ServerPacketAnalyzer::makeHelloReply(Packet& packet, const ServerNetworkInfo& network,
                                          const G2PrewrittenObject* product, const G2Object* extra,
                                          const G2String& nonce) {
    packet.begin(kHelloReply, Packet::kPTypeNew);
    writeVersionHead(packet);
    writeDeviceArchive(packet, network, product, extra, nonce);
    return true;
}

bool ServerPacketAnalyzer::makeLoginResult(Packet& packet, std::uint32_t code, std::uint32_t extra,
                                           const G2String& text) {
    packet.begin(kLoginResult, Packet::kPTypeNew);
    packet.writeUInt32(code);
    packet.writeUInt32(extra);
    {
        G2Archive archive;
        archive.attach(packet, true);
        archive.writeObject(2, text);
        archive.detach();
    }
    packet.seek(packet.size());
    packet.end(false);
    return true;
}

bool ServerPacketAnalyzer::makeExtendedHelloRequest(Packet& packet) {
    packet.begin(kExtendedHelloRequest, Packet::kPTypeNew);
    packet.end(false);
    return true;
}

bool ServerPacketAnalyzer::makeExtendedHelloReply(Packet& packet, std::uint8_t compatible,
                                                  std::uint32_t serverOemCode, const ServerNetworkInfo& network,
                                                  const G2PrewrittenObject* product, const G2Object* extra,
                                                  const G2String& nonce) {
    packet.begin(kExtendedHelloReply, Packet::kPTypeNew);
    writeVersionHead(packet);
    packet.writeUInt8(compatible);
    packet.writeUInt32(serverOemCode);
    writeDeviceArchive(packet, network, product, extra, nonce);
    return true;
}

bool ServerPacketAnalyzer::makeHelloRefusal(Packet& packet) {
    packet.begin(kExtendedHelloReply, Packet::kPTypeNew);
    packet.writeUInt32(kProtocolId);
    packet.writeUInt32(0xFFFFFFFFu);
    packet.writeUInt32(0);
    versionInfo().versionText.writeRaw(packet);
    packet.writeUInt8(0);
    packet.writeUInt32(0xFFFFFFFFu);
    packet.end(false);
    return true;
}

}  // namespace Ovix
