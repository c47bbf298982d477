#include "core/crypto/G2Uuid.h"

#include "core/io/G2Stream.h"
#include "core/text/G2String.h"
#include "platform/Random.h"

namespace Ovix {

G2Uuid::G2Uuid(bool generateNow) {
    if (generateNow) generate();
}

G2Uuid::G2Uuid(const Bytes& bytes) : bytes_(bytes) {}

G2Uuid::~G2Uuid() = default;

void G2Uuid::generate() {
    Bytes random{};
    Platform::randomBytes(random.data(), random.size());
    random[8] = static_cast<std::uint8_t>((random[8] & 0x3F) | 0x80);  // variant 10
    random[6] = static_cast<std::uint8_t>((random[6] & 0x0F) | 0x40);  // version 4
    bytes_ = random;
}

bool G2Uuid::isNil() const { return bytes_ == Bytes{}; }

const G2Uuid& G2Uuid::nil() {
    static const G2Uuid kNil;
    return kNil;
}

void G2Uuid::writeRaw(G2Stream& stream) const { stream.writeBytes(bytes_.data(), 16); }

void G2Uuid::readRaw(G2Stream& stream) {
    Bytes bytes{};
    stream.readBytes(bytes.data(), 16);
    bytes_ = bytes;
}

std::uint32_t G2Uuid::hashCode() const {
    std::uint32_t h = 0;
    for (std::uint8_t b : bytes_) h ^= b + 0x9E3779B9u + (h << 6) + (h >> 2);
    return h;
}

G2String G2Uuid::toString() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kDigits[bytes_[i] >> 4];
        text += kDigits[bytes_[i] & 0x0F];
    }
    return G2String(text);
}

}  // namespace Ovix
