#pragma once
// STUN Binding messages as they travel over UDP: the 20-byte header with the
// magic cookie, followed by the classic attributes (IPv4 addresses only). A
// message exists only in its wire form, written and read by writeRaw and
// readRaw on a stream set to big-endian order.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

// One attribute: its type here, its value in the subclass. The value's raw
// form is the value alone; the message writes the type and length before it.
class G2StunAttribute : public G2RecordObject {
public:
    enum Type : std::uint16_t {
        kMappedAddress = 0x0001,
        kResponseAddress = 0x0002,
        kChangeRequest = 0x0003,
        kSourceAddress = 0x0004,
        kChangedAddress = 0x0005,
        kErrorCode = 0x0009,
        kReflectedFrom = 0x000B,
        kXorMappedAddress = 0x0020,  // neither read nor written: skipped like any unknown type
    };
    // CHANGE-REQUEST flags.
    static constexpr std::uint32_t kChangeIp = 4;
    static constexpr std::uint32_t kChangePort = 2;

    explicit G2StunAttribute(std::uint16_t type) : type(type) {}
    G2StunAttribute(const G2StunAttribute& other) = default;
    G2StunAttribute& operator=(const G2StunAttribute& other) = default;
    ~G2StunAttribute() override;

    // Bytes of the value, without the 4-byte attribute header.
    virtual std::uint16_t valueLength() const = 0;

    // The attribute a received message keeps for this type and declared
    // length, ready to read its value; null for a type that is skipped or a
    // length the type does not accept (an address must declare 8, a 32-bit
    // value or an error code at least 4).
    static std::unique_ptr<G2StunAttribute> create(std::uint16_t type, std::uint16_t declaredLength);

    std::uint16_t type;
};

// MAPPED-ADDRESS and the other address attributes. The address is the
// numeric value of the dotted text (192.0.2.1 is 0xC0000201), so the raw
// form writes its first octet first.
class G2StunAddressAttribute : public G2Record<G2StunAddressAttribute, G2StunAttribute> {
public:
    static constexpr std::uint8_t kFamilyIpv4 = 1;

    explicit G2StunAddressAttribute(std::uint16_t type = kMappedAddress) : G2Record(type) {}
    G2StunAddressAttribute(const G2StunAddressAttribute& other) = default;
    G2StunAddressAttribute& operator=(const G2StunAddressAttribute& other) = default;

    // Raw: a zero byte (ignored on reading), family, port, address.
    static const G2RecordLayout& recordLayout();
    std::uint16_t valueLength() const override { return 8; }

    // The address as dotted text.
    G2String addressText() const { return ipv4Text(address); }
    // From a dotted IPv4 text; false, address unchanged, for anything else.
    bool setAddressText(const G2String& text) { return parseIpv4(text, address); }

    // Dotted IPv4 text <-> numeric value.
    static G2String ipv4Text(std::uint32_t value);
    static bool parseIpv4(const G2String& text, std::uint32_t& value);

    std::uint8_t family = 0;
    std::uint16_t port = 0;
    std::uint32_t address = 0;
};

// CHANGE-REQUEST: one 32-bit value. A declared length above 4 carries more
// bytes, of which the first four are the value.
class G2StunUint32Attribute : public G2Record<G2StunUint32Attribute, G2StunAttribute> {
public:
    explicit G2StunUint32Attribute(std::uint16_t type = kChangeRequest, std::uint32_t value = 0)
        : G2Record(type), value(value) {}
    G2StunUint32Attribute(const G2StunUint32Attribute& other) = default;
    G2StunUint32Attribute& operator=(const G2StunUint32Attribute& other) = default;

    static const G2RecordLayout& recordLayout();
    std::uint16_t valueLength() const override { return 4; }

    std::uint32_t value = 0;
};

// ERROR-CODE: a 32-bit word (class in bits 8-10, number in bits 0-7), then
// the reason phrase as UTF-8, unterminated and unpadded.
class G2StunErrorCodeAttribute : public G2Record<G2StunErrorCodeAttribute, G2StunAttribute> {
public:
    // The longest reason phrase that a 16-bit value length can carry.
    static constexpr std::uint32_t kMaxReasonBytes = 0xFFFF - 4;

    // declaredLength: the value length a received attribute declared (4 and
    // more); a read takes declaredLength - 4 reason bytes.
    explicit G2StunErrorCodeAttribute(std::uint16_t declaredLength = 4)
        : G2Record(kErrorCode), declaredLength(declaredLength) {}
    G2StunErrorCodeAttribute(const G2StunErrorCodeAttribute& other) = default;
    G2StunErrorCodeAttribute& operator=(const G2StunErrorCodeAttribute& other) = default;

    static const G2RecordLayout& recordLayout();
    // 4 + the reason's UTF-8 bytes (at most kMaxReasonBytes of them).
    std::uint16_t valueLength() const override;

    std::uint8_t errorClass = 0;
    std::uint8_t number = 0;
    G2String reason;
    std::uint16_t declaredLength;
};

class G2StunMessage : public G2Object {
public:
    enum Type : std::uint16_t {
        kBindingRequest = 0x0001,
        kBindingResponse = 0x0101,
        kBindingErrorResponse = 0x0111,
    };
    static constexpr std::uint32_t kMagicCookie = 0x2112A442;
    static constexpr std::uint32_t kHeaderSize = 20;

    using TransactionId = std::array<std::uint8_t, 12>;
    // At most one attribute per type, in ascending type order. The attribute
    // objects are shared between copies of a message and never changed.
    using Attributes = std::map<std::uint16_t, std::shared_ptr<const G2StunAttribute>>;

    // Type 0, length 0, a zero transaction id, no attributes: the target of a read.
    G2StunMessage();
    // The given type, length 0, no attributes and a new transaction id.
    explicit G2StunMessage(std::uint16_t type);
    G2StunMessage(const G2StunMessage& other);
    G2StunMessage& operator=(const G2StunMessage& other);
    ~G2StunMessage() override;

    // 96 bits from the system's cryptographic random source.
    static TransactionId newTransactionId();
    // The three Binding types.
    static bool isSupportedType(std::uint16_t type);

    // Stores a copy of the attribute under its own type, replacing one of that
    // type. The length field is left as it is.
    void setAttribute(const G2StunAttribute& attribute);
    // The attribute of that type; null when there is none.
    const G2StunAttribute* attribute(std::uint16_t type) const;
    // The attribute of that type when it is of class A; null otherwise.
    template <class A>
    const A* attributeAs(std::uint16_t type) const {
        return dynamic_cast<const A*>(attribute(type));
    }

    // length := the sum over the attributes of 4 + valueLength.
    void updateLength();

    // Header (type, the length field as it stands, the cookie, the
    // transaction id), then each attribute's type, value length and value.
    void writeRaw(G2Stream& stream) const override;
    // The header (the cookie is not checked); the attributes only when the
    // stream's size is exactly the length field + 20, else none. Each
    // attribute advances the position by its declared length and up to three
    // padding bytes when they are there; unknown types and unaccepted lengths
    // are skipped. A value that runs past the end raises G2RangeException.
    void readRaw(G2Stream& stream) override;

    // "G2StunMessage{type=0x0101, length=12, id=<24 hex digits>, <attributes>}"
    G2String toString() const override;

    static const G2RecordLayout& headerLayout();

    std::uint16_t type = 0;
    std::uint16_t length = 0;
    TransactionId transactionId{};
    Attributes attributes;
};

}  // namespace Ovix
