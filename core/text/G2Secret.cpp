#include "core/text/G2Secret.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/archive/G2Archive.h"
#include "core/archive/G2TreedArchive.h"
#include "core/io/G2Stream.h"

namespace Ovix {

void wipeBytes(void* data, std::size_t n) noexcept {
    if (data != nullptr && n > 0) explicit_bzero(data, n);
}

void wipeString(std::string& text) noexcept {
    wipeBytes(text.data(), text.size());
    text.clear();
}

void wipeString(std::u16string& text) noexcept {
    wipeBytes(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

// ---- G2WipedBuffer ------------------------------------------------------------------

template <class Unit>
G2WipedBuffer<Unit>::G2WipedBuffer(const Unit* units, std::size_t n) {
    append(units, n);
}

template <class Unit>
G2WipedBuffer<Unit>::G2WipedBuffer(const G2WipedBuffer& other) {
    append(other.data_, other.size_);
}

template <class Unit>
G2WipedBuffer<Unit>::G2WipedBuffer(G2WipedBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
}

template <class Unit>
G2WipedBuffer<Unit>& G2WipedBuffer<Unit>::operator=(const G2WipedBuffer& other) {
    if (this != &other) {
        G2WipedBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

template <class Unit>
G2WipedBuffer<Unit>& G2WipedBuffer<Unit>::operator=(G2WipedBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

template <class Unit>
G2WipedBuffer<Unit>::~G2WipedBuffer() {
    release();
}

template <class Unit>
void G2WipedBuffer<Unit>::release() noexcept {
    if (data_ == nullptr) return;
    wipeBytes(data_, capacity_ * sizeof(Unit));
    ::operator delete(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

template <class Unit>
void G2WipedBuffer<Unit>::clear() noexcept {
    release();
}

template <class Unit>
Unit* G2WipedBuffer<Unit>::reserveTail(std::size_t n) {
    if (capacity_ - size_ < n) {
        // Grown into new storage; the old one is wiped before it goes.
        const std::size_t capacity = std::max(size_ + n, capacity_ * 2);
        auto* grown = static_cast<Unit*>(::operator new(capacity * sizeof(Unit)));
        if (size_ != 0) std::memcpy(grown, data_, size_ * sizeof(Unit));
        const std::size_t size = size_;
        release();
        data_ = grown;
        size_ = size;
        capacity_ = capacity;
    }
    return data_ + size_;
}

template <class Unit>
void G2WipedBuffer<Unit>::append(const Unit* units, std::size_t n) {
    if (n == 0) return;
    std::memcpy(reserveTail(n), units, n * sizeof(Unit));
    size_ += n;
}

template <class Unit>
void G2WipedBuffer<Unit>::truncate(std::size_t n) noexcept {
    if (n >= size_) return;
    wipeBytes(data_ + n, (size_ - n) * sizeof(Unit));
    size_ = n;
}

template class G2WipedBuffer<char>;
template class G2WipedBuffer<char16_t>;

// ---- G2Secret ----------------------------------------------------------------------------

G2Secret::G2Secret(std::u16string_view text) : units_(text.data(), text.size()) {}

G2Secret::~G2Secret() = default;

G2Secret G2Secret::decode(std::string_view narrow, G2Locale locale) {
    G2Secret secret;
    G2WipedBuffer<char16_t>& units = secret.units_;
    units.commit(decodeNarrow(narrow, locale, units.reserveTail(narrow.size())));
    return secret;
}

G2SecretBytes G2Secret::encode(G2Locale locale) const {
    G2SecretBytes bytes;
    bytes.commit(encodeNarrow(units(), locale, bytes.reserveTail(narrowCapacity(length(), locale))));
    return bytes;
}

G2Secret& G2Secret::append(std::u16string_view text) {
    units_.append(text.data(), text.size());
    return *this;
}

bool operator==(const G2Secret& a, const G2Secret& b) {
    if (a.length() != b.length()) return false;
    const char16_t* x = a.units_.data();
    const char16_t* y = b.units_.data();
    unsigned difference = 0;
    for (std::size_t i = 0; i < a.length(); ++i) difference |= static_cast<unsigned>(x[i] ^ y[i]);
    return difference == 0;
}

std::unique_ptr<G2Object> G2Secret::clone() const { return std::make_unique<G2Secret>(*this); }

G2SecretBytes G2Secret::serialized() const {
    G2SecretBytes bytes;
    bytes.commit(serializeUtf8(units(), bytes.reserveTail(Unicode::maxUtf8Bytes(length()))));
    return bytes;
}

template <class Read>
void G2Secret::assignSerialized(std::uint32_t n, Read read) {
    G2SecretBytes bytes;
    char* at = bytes.reserveTail(n);
    if (!read(at, n)) return;
    bytes.commit(n);
    *this = decode(bytes.view(), G2Locale::Utf8);
}

// The forms of G2String: item 1 = UTF-8 byte count (UINT16), item 2 = the
// bytes (BINARY); a tree archive keeps the text under tag 2.
void G2Secret::write(G2Archive& archive) const {
    if (archive.isTreedArchive()) {
        G2String text(units());
        static_cast<G2TreedArchive&>(archive).writeText(2, text);
        wipeString(text.str());
        return;
    }
    const G2SecretBytes bytes = serialized();
    const auto n = static_cast<std::uint16_t>(bytes.size());
    archive.writeUInt16(1, n, G2Archive::noName());
    if (n != 0) archive.writeBinary(2, bytes.data(), n, G2Archive::noName());
}

void G2Secret::read(G2Archive& archive) {
    if (archive.isTreedArchive()) {
        G2String text = static_cast<G2TreedArchive&>(archive).currentText();
        *this = G2Secret(text.str());
        wipeString(text.str());
        return;
    }
    clear();
    std::uint16_t n = 0;
    archive.readUInt16(1, n);
    if (n == 0) return;
    assignSerialized(n, [&archive](char* at, std::uint32_t count) { return archive.readBinary(2, at, count); });
}

void G2Secret::writeRaw(G2Stream& stream) const {
    const G2SecretBytes bytes = serialized();
    stream.writeUInt16(static_cast<std::uint16_t>(bytes.size()));
    if (!bytes.empty()) stream.writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void G2Secret::readRaw(G2Stream& stream) {
    clear();
    const std::uint16_t n = stream.readUInt16();
    if (n == 0) return;
    assignSerialized(n, [&stream](char* at, std::uint32_t count) {
        stream.readBytes(at, count);
        return true;
    });
}

}  // namespace Ovix
