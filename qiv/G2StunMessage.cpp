#include "qiv/G2StunMessage.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/record/G2RecordFields.h"
#include "platform/Random.h"

namespace Ovix {

namespace {

// Raises the stream's own range error unless count bytes are left.
void requireBytes(const G2Stream& stream, std::uint32_t count) {
    if (stream.remaining() < static_cast<std::int32_t>(count)) {
        throw G2RangeException(u"MemoryStream", 0, static_cast<std::int32_t>(stream.size()) - 1,
                               static_cast<std::int32_t>(stream.position() + count));
    }
}

// ---- attribute values ------------------------------------------------------------------

void writeZeroByte(const G2StunAddressAttribute&, G2Stream& stream) {
    stream.writeUInt8(0);
}
void skipByte(G2StunAddressAttribute&, G2Stream& stream) {
    stream.readUInt8();
}

std::string reasonBytes(const G2StunErrorCodeAttribute& a) {
    std::string bytes = a.reason.serializedUtf8();
    if (bytes.size() > G2StunErrorCodeAttribute::kMaxReasonBytes)
        bytes.resize(G2StunErrorCodeAttribute::kMaxReasonBytes);
    return bytes;
}

void writeCodeWord(const G2StunErrorCodeAttribute& a, G2Stream& stream) {
    stream.writeUInt32((static_cast<std::uint32_t>(a.errorClass & 7) << 8) | a.number);
}

void readCodeWord(G2StunErrorCodeAttribute& a, G2Stream& stream) {
    const std::uint32_t word = stream.readUInt32();
    a.errorClass = static_cast<std::uint8_t>((word >> 8) & 7);
    a.number = static_cast<std::uint8_t>(word & 0xFF);
}

void writeReason(const G2StunErrorCodeAttribute& a, G2Stream& stream) {
    const std::string bytes = reasonBytes(a);
    stream.writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void readReason(G2StunErrorCodeAttribute& a, G2Stream& stream) {
    const std::uint32_t count = a.declaredLength > 4 ? a.declaredLength - 4u : 0u;
    if (count == 0) {
        a.reason = G2String();
        return;
    }
    requireBytes(stream, count);
    std::string bytes(count, '\0');
    stream.readBytes(bytes.data(), count);
    a.reason = G2String(utf8ToUtf16(bytes));
}

// ---- message header --------------------------------------------------------------------

void writeCookie(const G2StunMessage&, G2Stream& stream) {
    stream.writeUInt32(G2StunMessage::kMagicCookie);
}
void skipCookie(G2StunMessage&, G2Stream& stream) {
    stream.readUInt32();
}

// Moves the position by count bytes, which must be there.
void skipBytes(G2Stream& stream, std::uint32_t count) {
    requireBytes(stream, count);
    stream.seek(stream.position() + count);
}

}  // namespace

// ---- G2StunAttribute -------------------------------------------------------------------

G2StunAttribute::~G2StunAttribute() = default;

std::unique_ptr<G2StunAttribute> G2StunAttribute::create(std::uint16_t type, std::uint16_t declaredLength) {
    switch (type) {
    case kMappedAddress:
    case kResponseAddress:
    case kSourceAddress:
    case kChangedAddress:
    case kReflectedFrom:
    case 0x000E:
    case 0x0011:
    case 0x0012:
        if (declaredLength != 8) return nullptr;
        return std::make_unique<G2StunAddressAttribute>(type);
    case kChangeRequest:
        if (declaredLength < 4) return nullptr;
        return std::make_unique<G2StunUint32Attribute>(type);
    case kErrorCode:
        if (declaredLength < 4) return nullptr;
        return std::make_unique<G2StunErrorCodeAttribute>(declaredLength);
    default:
        return nullptr;
    }
}

const G2RecordLayout& G2StunAddressAttribute::recordLayout() {
    using C = G2StunAddressAttribute;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        rawStep<&writeZeroByte, &skipByte>(),
        uint8<&C::family>(1).rawOnly().named(u"family"),
        uint16<&C::port>(2).rawOnly().named(u"port"),
        uint32<&C::address>(3).rawOnly().named(u"address"),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2StunAddressAttribute", kFields, G2RecordLayout::kTextForm);
    return kLayout;
}

G2String G2StunAddressAttribute::ipv4Text(std::uint32_t value) {
    in_addr a{};
    a.s_addr = htonl(value);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return G2String(utf8ToUtf16(text));
}

bool G2StunAddressAttribute::parseIpv4(const G2String& text, std::uint32_t& value) {
    in_addr a{};
    if (::inet_pton(AF_INET, utf16ToUtf8(text.str()).c_str(), &a) != 1) return false;
    value = ntohl(a.s_addr);
    return true;
}

const G2RecordLayout& G2StunUint32Attribute::recordLayout() {
    using C = G2StunUint32Attribute;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint32<&C::value>(1).rawOnly().named(u"value"),
    };
    static constexpr G2RecordLayout kLayout = layoutOf<C>(u"G2StunUint32Attribute", kFields, G2RecordLayout::kTextForm);
    return kLayout;
}

const G2RecordLayout& G2StunErrorCodeAttribute::recordLayout() {
    using C = G2StunErrorCodeAttribute;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint8<&C::errorClass>(1).memoryOnly().named(u"class"),
        uint8<&C::number>(2).memoryOnly().named(u"number"),
        G2RecordKit::text<&C::reason>(3).memoryOnly().named(u"reason"),
        rawStep<&writeCodeWord, &readCodeWord>(),
        rawStep<&writeReason, &readReason>(),
    };
    static constexpr G2RecordLayout kLayout =
        layoutOf<C>(u"G2StunErrorCodeAttribute", kFields, G2RecordLayout::kTextForm);
    return kLayout;
}

std::uint16_t G2StunErrorCodeAttribute::valueLength() const {
    return static_cast<std::uint16_t>(4 + reasonBytes(*this).size());
}

// ---- G2StunMessage ---------------------------------------------------------------------

G2StunMessage::G2StunMessage() = default;

G2StunMessage::G2StunMessage(std::uint16_t type) : type(type), transactionId(newTransactionId()) {}

G2StunMessage::G2StunMessage(const G2StunMessage& other) = default;
G2StunMessage& G2StunMessage::operator=(const G2StunMessage& other) = default;
G2StunMessage::~G2StunMessage() = default;

G2StunMessage::TransactionId G2StunMessage::newTransactionId() {
    TransactionId id{};
    Platform::randomBytes(id.data(), id.size());
    return id;
}

bool G2StunMessage::isSupportedType(std::uint16_t type) {
    return type == kBindingRequest || type == kBindingResponse || type == kBindingErrorResponse;
}

void G2StunMessage::setAttribute(const G2StunAttribute& attribute) {
    std::unique_ptr<G2Object> copy = attribute.clone();
    auto* typed = dynamic_cast<G2StunAttribute*>(copy.get());
    if (typed == nullptr) return;
    copy.release();
    attributes[typed->type] = std::shared_ptr<const G2StunAttribute>(typed);
}

const G2StunAttribute* G2StunMessage::attribute(std::uint16_t type) const {
    const auto it = attributes.find(type);
    return it == attributes.end() ? nullptr : it->second.get();
}

void G2StunMessage::updateLength() {
    std::uint32_t sum = 0;
    for (const auto& [t, a] : attributes) sum += 4u + a->valueLength();
    length = static_cast<std::uint16_t>(sum);
}

const G2RecordLayout& G2StunMessage::headerLayout() {
    using C = G2StunMessage;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        uint16<&C::type>(1).rawOnly().named(u"type"),
        uint16<&C::length>(2).rawOnly().named(u"length"),
        rawStep<&writeCookie, &skipCookie>(),
        fixedNumbers<&C::transactionId>(3).rawOnly().named(u"id"),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2StunMessage", kFields);
    return kLayout;
}

void G2StunMessage::writeRaw(G2Stream& stream) const {
    G2RecordKit::writeRaw(stream, *this, headerLayout());
    for (const auto& [t, a] : attributes) {
        stream.writeUInt16(t);
        stream.writeUInt16(a->valueLength());
        a->writeRaw(stream);
    }
}

void G2StunMessage::readRaw(G2Stream& stream) {
    G2RecordKit::readRaw(stream, *this, headerLayout());
    attributes.clear();
    if (stream.size() != length + kHeaderSize) return;
    while (stream.remaining() >= 4) {
        const std::uint16_t attributeType = stream.readUInt16();
        const std::uint16_t declared = stream.readUInt16();
        const std::uint32_t valueStart = stream.position();
        std::unique_ptr<G2StunAttribute> a = G2StunAttribute::create(attributeType, declared);
        if (a) {
            a->readRaw(stream);
            attributes[attributeType] = std::move(a);
        }
        stream.seek(valueStart);
        skipBytes(stream, declared);
        const std::uint32_t padding = (4u - declared % 4u) % 4u;
        const std::int32_t left = stream.remaining();
        skipBytes(stream, std::min<std::uint32_t>(padding, left > 0 ? static_cast<std::uint32_t>(left) : 0u));
    }
}

G2String G2StunMessage::toString() const {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    std::u16string id;
    for (std::uint8_t b : transactionId) {
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 15]);
    }
    G2String out =
        G2String::formatted(u"G2StunMessage{type=0x%04x, length=%u, id=", std::uint32_t{type}, std::uint32_t{length});
    out += G2String(id);
    for (const auto& [t, a] : attributes) {
        out += u", ";
        out += a->toString();
    }
    return out + u"}";
}

}  // namespace Ovix
