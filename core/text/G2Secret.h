#pragma once
// Passwords, tokens and private keys. A G2Secret holds UTF-16 text in storage
// that is overwritten with zeros whenever it is let go: on destruction, on
// reassignment, on clear and when it grows. It has no text form (toString is
// empty, "%@" shows nothing), moves without copying, compares in a time that
// does not depend on where two secrets differ, and turns into its narrow and
// serialised forms only here, into storage that is wiped as well.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/object/G2Object.h"
#include "core/text/G2String.h"

namespace Ovix {

// Overwrites n bytes with zeros in a way the compiler does not drop.
void wipeBytes(void* data, std::size_t n) noexcept;
// Overwrites a string's characters with zeros, then empties it. For copies
// that a library hands over as a plain string (a file read, a BSTR).
void wipeString(std::string& text) noexcept;
void wipeString(std::u16string& text) noexcept;

// A growable run of units whose storage is wiped whenever it is released.
template <class Unit>
class G2WipedBuffer {
public:
    G2WipedBuffer() noexcept = default;
    G2WipedBuffer(const Unit* units, std::size_t n);
    G2WipedBuffer(const G2WipedBuffer& other);
    G2WipedBuffer(G2WipedBuffer&& other) noexcept;
    G2WipedBuffer& operator=(const G2WipedBuffer& other);
    G2WipedBuffer& operator=(G2WipedBuffer&& other) noexcept;
    ~G2WipedBuffer();

    const Unit* data() const { return data_; }
    Unit* data() { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::basic_string_view<Unit> view() const { return {data_, size_}; }

    // Wipes and releases the storage.
    void clear() noexcept;
    void append(const Unit* units, std::size_t n);
    // Room for n more units after the last one (the storage may move; the
    // old storage is wiped); returns where they go. commit(k) then counts the
    // k units written there.
    Unit* reserveTail(std::size_t n);
    void commit(std::size_t n) { size_ += n; }
    // Keeps the first n units and wipes the rest.
    void truncate(std::size_t n) noexcept;

private:
    void release() noexcept;

    Unit* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

extern template class G2WipedBuffer<char>;
extern template class G2WipedBuffer<char16_t>;

// The narrow form of a secret (a login field, the bytes a digest is taken of).
using G2SecretBytes = G2WipedBuffer<char>;

class G2Secret final : public G2Object {
public:
    G2Secret() noexcept = default;
    explicit G2Secret(std::u16string_view text);
    G2Secret(const G2Secret& other) = default;
    G2Secret(G2Secret&& other) noexcept = default;
    G2Secret& operator=(const G2Secret& other) = default;
    G2Secret& operator=(G2Secret&& other) noexcept = default;
    ~G2Secret() override;

    // Narrow text through locale, as G2String::decode: a conversion error
    // gives the empty secret; the text ends at its first zero.
    static G2Secret decode(std::string_view narrow, G2Locale locale);
    // The narrow form through locale, as G2String::encode: empty when a unit
    // has no narrow form; it ends before the first zero.
    G2SecretBytes encode(G2Locale locale) const;

    std::size_t length() const { return units_.size(); }
    bool isEmpty() const { return units_.empty(); }
    // The UTF-16 units, for a conversion at a boundary that takes plain text
    // (an automation argument, a test's check).
    std::u16string_view units() const { return units_.view(); }

    void clear() noexcept { units_.clear(); }
    G2Secret& append(std::u16string_view text);
    G2Secret& append(const G2Secret& other) { return append(other.units()); }
    // Keeps the first n units.
    void truncate(std::size_t n) noexcept { units_.truncate(n); }

    // Equal lengths are compared in a time that does not depend on where the
    // units differ.
    friend bool operator==(const G2Secret& a, const G2Secret& b);

    // G2Object: the archive and raw forms are G2String's (UTF-8 with a 16-bit
    // byte length); no text form, hash 0.
    std::unique_ptr<G2Object> clone() const override;
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;

private:
    // The serialised UTF-8 bytes (see serializeUtf8).
    G2SecretBytes serialized() const;
    // Reads n serialised bytes with read(bytes, n) and keeps their text.
    template <class Read>
    void assignSerialized(std::uint32_t n, Read read);

    G2WipedBuffer<char16_t> units_;
};

}  // namespace Ovix
