#pragma once
// Named image areas: a mask kind byte and a name, then the area as a 32-bit
// (G2RectangleMask) or 64-bit (G2RectangleMask64) rectangle. Masks have no
// raw form.

#include <cstdint>
#include <memory>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2Mask : public G2Record<G2Mask> {
public:
    enum Kind : std::uint8_t {
        kRectangle = 0,
        kRectangle64 = 1,
        kNoKind = 255,
    };

    static const G2RecordLayout& recordLayout();

    // The probe of createFromArchive: no kind.
    G2Mask() = default;

    // The mask of the kind the item under tag names, read from that item;
    // null when the tag is absent, the kind is missing or unknown, or the item
    // is damaged. Never raises: on failure the archive is back at the level it
    // was called on.
    static std::unique_ptr<G2Mask> createFromArchive(G2Archive& archive, std::uint8_t tag);

    // Empties the area; the kind and the name stay.
    virtual void clear() {}

    // The kind; a reader takes whatever the archive holds.
    std::uint8_t type = kNoKind;
    G2String name;

protected:
    explicit G2Mask(std::uint8_t kind) : type(kind) {}
};

class G2RectangleMask : public G2Record<G2RectangleMask, G2Mask> {
public:
    static const G2RecordLayout& recordLayout();

    G2RectangleMask() : G2Record(kRectangle) {}

    void clear() override;

    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class G2RectangleMask64 : public G2Record<G2RectangleMask64, G2Mask> {
public:
    static const G2RecordLayout& recordLayout();

    G2RectangleMask64() : G2Record(kRectangle64) {}

    void clear() override;

    std::int64_t left = 0;
    std::int64_t top = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

}  // namespace Ovix
