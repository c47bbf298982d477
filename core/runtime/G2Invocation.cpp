#include "core/runtime/G2Invocation.h"

#include "core/object/G2Exception.h"

namespace Ovix {

G2Invocation::G2Invocation() : stream_(32, true, 0, false) { arguments_.attach(stream_, true); }

G2Invocation::G2Invocation(const G2Invocation& other)
    : G2Object(other), className_(other.className_), methodName_(other.methodName_), stream_(other.stream_) {
    attachForReading();
}

G2Invocation& G2Invocation::operator=(const G2Invocation& other) {
    if (this == &other) return *this;
    className_ = other.className_;
    methodName_ = other.methodName_;
    stream_.copyFrom(other.stream_);
    attachForReading();
    return *this;
}

G2Invocation::~G2Invocation() = default;

void G2Invocation::attachForReading() {
    stream_.seek(0);
    if (stream_.size() > 0) arguments_.attach(stream_, false);
}

void G2Invocation::write(G2Archive& archive) const {
    archive.writeObject(1, className_);
    archive.writeObject(2, methodName_);
    archive.writeObject(3, stream_);
}

void G2Invocation::read(G2Archive& archive) {
    stream_.reset();
    archive.readObject(1, className_);
    archive.readObject(2, methodName_);
    archive.readObject(3, stream_);
    attachForReading();
}

void G2Invocation::writeRaw(G2Stream& stream) const {
    className_.writeRaw(stream);
    methodName_.writeRaw(stream);
    stream_.writeRaw(stream);
}

void G2Invocation::readRaw(G2Stream& stream) {
    stream_.reset();
    className_.readRaw(stream);
    methodName_.readRaw(stream);
    stream_.readRaw(stream);
    attachForReading();
}

G2String G2Invocation::toString() const {
    G2String args;
    if (stream_.isValid() && stream_.size() > 0) {
        // Read a copy, so the invocation's own archive keeps its place.
        G2MemoryStream copy(stream_.size() > 0 ? stream_.size() : 1, false);
        copy.writeBytes(stream_.buffer(), stream_.size());
        copy.seek(0);
        try {
            G2Archive archive;
            archive.attach(copy, false);
            for (unsigned t = 1; t <= 255; ++t) {
                const auto tag = static_cast<std::uint8_t>(t);
                std::uint8_t type = 0;
                if (!archive.hasItem(tag, &type, nullptr)) break;
                if (t > 1) args += u", ";
                // Reads the item into a value of its own width and prints it.
                const auto show = [&]<class T>(bool (G2Archive::*read)(std::uint8_t, T&), const char16_t* format) {
                    T value{};
                    (archive.*read)(tag, value);
                    args.appendFormat(format, value);
                };
                switch (type) {
                    case G2Archive::PATH: args += u"[object]"; break;
                    case G2Archive::BOOL: {
                        bool v = false;
                        archive.readBool(tag, v);
                        args += v ? u"true" : u"false";
                        break;
                    }
                    case G2Archive::INT8: show(&G2Archive::readInt8, u"%d"); break;
                    case G2Archive::INT16: show(&G2Archive::readInt16, u"%d"); break;
                    case G2Archive::INT32: show(&G2Archive::readInt32, u"%d"); break;
                    case G2Archive::UINT8: show(&G2Archive::readUInt8, u"%u"); break;
                    case G2Archive::UINT16: show(&G2Archive::readUInt16, u"%u"); break;
                    case G2Archive::UINT32: show(&G2Archive::readUInt32, u"%u"); break;
                    case G2Archive::INT64: show(&G2Archive::readInt64, u"%lld"); break;
                    case G2Archive::UINT64: show(&G2Archive::readUInt64, u"%llu"); break;
                    case G2Archive::FLOAT32: show(&G2Archive::readFloat32, u"%g"); break;
                    case G2Archive::FLOAT64: show(&G2Archive::readFloat64, u"%g"); break;
                    case G2Archive::BINARY: args += u"[binary]"; break;
                    default: break;
                }
            }
        } catch (const G2Exception&) {
            // A damaged argument archive: show what could be read.
        }
    }
    return G2String::formatted(u"%@.%@(%@)", className_, methodName_, args);
}

}  // namespace Ovix
