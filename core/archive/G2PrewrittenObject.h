#pragma once
// An object's item of the tagged archive, written once and kept as bytes, for
// an object that goes into many archives unchanged (a device's product
// description in every hello reply). G2Archive::writePrewritten puts it into
// an archive: the bytes writeObject would have written there, without the
// object's own write.

#include <cstdint>
#include <memory>
#include <vector>

namespace Ovix {

class G2Object;

class G2PrewrittenObject {
public:
    // Keeps a copy of object (its clone) and the bytes of its item as the
    // archive writes it. An object that cannot be cloned raises G2Exception
    // "G2PrewrittenObject" code 0.
    explicit G2PrewrittenObject(const G2Object& object);
    ~G2PrewrittenObject();
    G2PrewrittenObject(const G2PrewrittenObject&) = delete;
    G2PrewrittenObject& operator=(const G2PrewrittenObject&) = delete;

    // The copy taken when it was made.
    const G2Object& object() const { return *object_; }
    // The item's bytes (its header and everything below it, in the host's
    // byte order);
    // empty when the object's write reached outside its own item, which
    // leaves every write to the copy.
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }

private:
    friend class G2Archive;

    std::unique_ptr<G2Object> object_;
    std::vector<std::uint8_t> bytes_;
    // The stream position the bytes were written at, and the offsets in them
    // of the links (next-sibling and first-child fields that are not 0),
    // which hold stream positions and move with the bytes.
    std::uint32_t position_ = 0;
    std::vector<std::uint32_t> links_;
};

}  // namespace Ovix
