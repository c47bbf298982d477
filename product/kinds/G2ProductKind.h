#pragma once
// The four extension operations and the same-class clone of a product class
// whose own level is one layout (Self::extensionLayout()): the base's level
// first, then this level's records; after both reads Self::afterRead(), a
// post-read rule (none unless Self declares one).

#include <memory>

#include "core/record/G2Record.h"

namespace Ovix {

template <class Self, class Base>
class G2ProductKind : public Base {
public:
    using Base::Base;

    std::unique_ptr<G2Object> clone() const override {
        return std::make_unique<Self>(static_cast<const Self&>(*this));
    }

    void writeExtension(G2Archive& archive) const override {
        Base::writeExtension(archive);
        G2RecordKit::write(archive, *this, Self::extensionLayout());
    }
    void writeRawExtension(G2Stream& stream) const override {
        Base::writeRawExtension(stream);
        G2RecordKit::writeRaw(stream, *this, Self::extensionLayout());
    }
    void readExtension(G2Archive& archive) override {
        Base::readExtension(archive);
        G2RecordKit::read(archive, *this, Self::extensionLayout());
        static_cast<Self*>(this)->afterRead();
    }
    void readRawExtension(G2Stream& stream) override {
        Base::readRawExtension(stream);
        G2RecordKit::readRaw(stream, *this, Self::extensionLayout());
        static_cast<Self*>(this)->afterRead();
    }

protected:
    void afterRead() {}
};

}  // namespace Ovix
