/*
 * Reads device packets into ClientFacade handlers and builds the client's login and a few other
 * request packets. analyze looks the packet type up in a table built at compile time from the
 * packet catalogue, and only when the listener is a ClientFacade; every other case goes to the
 * base analyzer. The login builders write fixed-width user and password fields and then an archive
 * of numbered objects. For a token login they seal "nonce:token:response" with the device's RSA
 * public key. Buffers that held plain text are wiped before release. The Packets helpers at the
 * end run while a row is read: they open protected texts and resolve upgrade targets by camera
 * count.
 */
#include "tarvik/ClientPacketAnalyzer.h"

#include "core/archive/G2Archive.h"
#include "core/crypto/G2Crypto.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"
#include "pemra/Packet.h"
#include "product/G2ProductInfoFactory.h"
#include "tarvik/ClientFacade.h"
#include "tarvik/LoginCredential.h"
#include "tarvik/Packets.h"
#include "tarvik/ServerFacade.h"

namespace Ovix {

namespace {

// Capacity of every stream that holds the plain token text or the sealed block written into a
// login request.
constexpr std::uint32_t kTokenStreamSize = 1024;

// Wipes a stream's whole buffer before it is released.
class WipedStream {
public:
    WipedStream() : stream(kTokenStreamSize, true) {}
    ~WipedStream() {
        // The whole capacity is wiped, not only the bytes written, so nothing of the plain text is
        // left in the buffer.
        if (stream.buffer() != nullptr) wipeBytes(stream.buffer(), stream.capacity());
    }
    WipedStream(const WipedStream&) = delete;
    WipedStream& operator=(const WipedStream&) = delete;

    G2MemoryStream stream;
};

// The archive of a login request body is written from the packet's position;
// the packet then ends after the archive's last byte.
void endAfterArchive(Packet& packet) {
    // Seeking to the size first makes end close the packet after everything the archive appended.
    packet.seek(packet.size());
    packet.end(false);
}

// The client's side of a row: it reads the rows that name a ClientFacade handler.
template <class Row>
struct ClientSide {
    static constexpr bool kReads = PacketSchema::ClientReads<Row>;
    static void run(PacketSchema::Reader& reader, void* facade) {
        PacketSchema::readAndCall<Row, ClientFacade, Row::kClientHandler>(reader, facade);
    }
};

constexpr auto kClientTable = PacketSchema::makeTable<ClientSide>(Packets::Catalogue{});
// Each type must map to one row so that find returns the single handler for it.
static_assert(PacketSchema::typesUnique(kClientTable), "a type is read by two client rows");

}  // namespace

ClientPacketAnalyzer::~ClientPacketAnalyzer() = default;

bool ClientPacketAnalyzer::analyze(std::int32_t handle, Packet& packet, CommonFacade& listener) {
    auto* client = dynamic_cast<ClientFacade*>(&listener);
    // A server listener never reaches a client handler, even for a type that is in the table.
    const PacketSchema::Entry* entry =
        client != nullptr ? PacketSchema::find(kClientTable.data(), kClientTable.size(), packet.type()) : nullptr;
    if (entry == nullptr) return PacketAnalyzer::analyze(handle, packet, listener);
    // The reader starts at the body, past the header.
    packet.seekBody();
    PacketSchema::Reader reader(packet, handle, listener);
    entry->dispatch(reader, client);
    // Once a row is found the packet counts as analyzed, whatever the handler did.
    return true;
}

bool ClientPacketAnalyzer::makeType271(Packet& packet, const Type271Record& record, bool flag) {
    // flag true sends the record as packet 271; false converts it to an upgrade file header and
    // sends that instead.
    if (flag) return build<Packets::Type271>(packet, record);
    return build<Packets::UpgradeHeader>(packet, UpgradeFileHeader::fromType271(record));
}

std::int64_t ClientPacketAnalyzer::convertTime(std::uint32_t protocolTime) {
    return G2Time::fromPackedTime(protocolTime).toTimeT();
}

std::int32_t ClientPacketAnalyzer::convertFlags(std::uint32_t flags) {
    // Only bits 0 and 1 count: 1 gives 2; 2 and 3 give 3, because 3 fails the first test and has
    // bit 1 set; 0 and 4 give 0.
    if ((flags & 3u) == 1u) return 2;
    if ((flags & 2u) != 0) return 3;
    return 0;
}

void ClientPacketAnalyzer::sealToken(const LoginCredential& credential, const G2String& deviceKeyText,
                                     G2MemoryStream& block) {
    G2Secret text(credential.nonceText.str());
    text.append(u":");
    text.append(credential.tokenText);
    text.append(u":");
    text.append(credential.responseText.str());
    WipedStream plain;
    text.writeRaw(plain.stream);

    RsaCipher cipher;
    bool imported = false;
    // A key text that throws on import is treated like one that does not import.
    try {
        imported = importRsaPublicKeyHex(deviceKeyText, cipher);
    } catch (const G2Exception&) {
        imported = false;  // a malformed key text is a key that does not import
    }
    block.reset();
    // A key that does not import, or an encryption that fails, leaves the block empty. It is then
    // still written as an empty field.
    if (!imported || !cipher.encryptStream(plain.stream, block)) {
        // Reset again so that partial cipher output never reaches the packet.
        block.reset();
    }
}

bool ClientPacketAnalyzer::makeLegacyLoginRequest(Packet& packet, const LoginCredential& credential,
                                                  std::uint8_t headerKind) {
    packet.begin(kLegacyLoginRequest, headerKind);
    packet.writeBytes(credential.userField, LoginCredential::kMaxUserLength);
    // The buffer has one byte more than is written, and the wipe clears all of it.
    std::uint8_t scrambled[kScrambledPasswordLength + 1];
    scramblePasswordField(scrambled, credential.passwordField, kScrambledPasswordLength);
    packet.writeBytes(scrambled, kScrambledPasswordLength);
    wipeBytes(scrambled, sizeof scrambled);
    packet.end(false);
    return true;
}

bool ClientPacketAnalyzer::makeLoginRequest(Packet& packet, const LoginCredential& credential,
                                            const G2String& clientKeyText, const G2String& deviceKeyText,
                                            std::uint8_t headerKind, const G2Object* extraObject) {
    packet.begin(kLoginRequest, headerKind);
    packet.writeBytes(credential.userField, LoginCredential::kMaxUserLength);
    packet.writeBytes(credential.passwordField, LoginCredential::kMaxPasswordLength);
    {
        G2Archive archive;
        archive.attach(packet, true);
        // Fields 1 to 3 are always written. Field 4 is written only with an extra object, and
        // field 5 only for the token-and-password method.
        archive.writeObject(1, clientKeyText);
        archive.writeUInt8(2, static_cast<std::uint8_t>(credential.option & 0xFF));
        archive.writeObject(3, credential.responseText);
        if (extraObject != nullptr) archive.writeObject(4, *extraObject);
        if (credential.loginMethod == LoginCredential::kMethodTokenAndPassword) {
            G2MemoryStream block(kTokenStreamSize, true);
            sealToken(credential, deviceKeyText, block);
            archive.writeObject(5, block);
        }
        archive.detach();
    }
    endAfterArchive(packet);
    return true;
}

bool ClientPacketAnalyzer::makeEncryptedLoginRequest(Packet& packet, const LoginCredential& credential,
                                                     const G2String& clientKeyText, const G2String& deviceKeyText,
                                                     const G2Object* extraObject) {
    // The encrypted form has no plain user or password fields. The sealed block is field 1 and the
    // extra object is field 7.
    packet.begin(kEncryptedLoginRequest, Packet::kPTypeNew);
    {
        G2Archive archive;
        archive.attach(packet, true);
        G2MemoryStream block(kTokenStreamSize, true);
        sealToken(credential, deviceKeyText, block);
        archive.writeObject(1, block);
        archive.writeObject(2, clientKeyText);
        archive.writeObject(3, credential.responseText);
        if (extraObject != nullptr) archive.writeObject(7, *extraObject);
        archive.detach();
    }
    endAfterArchive(packet);
    return true;
}

bool ClientPacketAnalyzer::makeType24(Packet& packet, std::uint32_t value) {
    packet.begin(24, Packet::kPTypeNew);
    packet.writeUInt32(value);
    packet.end(false);
    return true;
}

void Packets::openProtectedTexts(G2Vantor2ControlCommandResult& result, PacketSchema::Reader& reader) {
    // Only a client holds the private half of the key the texts were
    // encrypted with; elsewhere they cannot be opened and are emptied.
    auto* client = dynamic_cast<ClientFacade*>(&reader.facade);
    // Any facade that is not a client passes an empty secret, so the texts come out empty.
    result.decryptFields(client != nullptr ? client->privateKeyText() : G2Secret());
}

std::uint8_t Packets::upgradeCameraCount(PacketSchema::Reader& reader) {
    // A server facade answers with its own product. Any other facade answers with the product of
    // the handle's connection.
    if (auto* server = dynamic_cast<ServerFacade*>(&reader.facade)) return productCameraCount(server->productInfo());
    return productCameraCount(reader.facade.productInfo(reader.handle));
}

void Packets::resolveTargets(G2UpgradeDeviceCheckResponse& response, PacketSchema::Reader& reader) {
    response.resolveLegacyTargets(upgradeCameraCount(reader));
}

}  // namespace Ovix
