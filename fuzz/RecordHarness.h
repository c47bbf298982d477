#pragma once
// The body of the record fuzz targets: bytes read as one record in the
// archive form (at the root and as the item under tag 1) or the raw form, in
// the given byte order, or as the XML text of the tree form; what was read is
// written again in both forms and read back into a new record. Only
// G2Exceptions may come out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/archive/G2Archive.h"
#include "core/archive/G2XmlArchive.h"
#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"

namespace OvixFuzz {

using Maker = std::unique_ptr<Ovix::G2Object> (*)();

// A memory stream grows by its initial size: a small one would copy a record
// of a few hundred kilobytes thousands of times over while it is written.
constexpr std::uint32_t kGrowthStep = 64u << 10;
constexpr std::uint32_t kMaxWritten = 1u << 24;

inline void writeAndReadBack(const Ovix::G2Object& record, Maker make, std::uint8_t order) {
    using namespace Ovix;
    try {
        G2MemoryStream archiveStream(kGrowthStep, true, kMaxWritten);
        archiveStream.setByteOrder(order);
        G2Archive out;
        out.attach(archiveStream, true);
        record.write(out);
        archiveStream.seek(0);
        G2Archive in;
        in.attach(archiveStream, false);
        make()->read(in);
    } catch (const G2Exception&) {
    }
    try {
        G2MemoryStream rawStream(kGrowthStep, true, kMaxWritten);
        rawStream.setByteOrder(order);
        record.writeRaw(rawStream);
        rawStream.seek(0);
        make()->readRaw(rawStream);
    } catch (const G2Exception&) {
        // A one-byte count that cannot hold a set is refused on writing.
    }
}

inline void readRecord(const std::uint8_t* data, std::size_t size, Maker make, bool raw, std::uint8_t order) {
    using namespace Ovix;
    std::vector<std::uint8_t> bytes(data, data + size);
    G2MemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(bytes.size()));
    stream.setByteOrder(order);
    std::unique_ptr<G2Object> record = make();
    try {
        if (raw) {
            record->readRaw(stream);
        } else {
            G2Archive archive;
            archive.attach(stream, false);
            record->read(archive);
            // The same bytes as an item at tag 1 of the root level, as records
            // travel in packet bodies.
            std::unique_ptr<G2Object> nested = make();
            archive.setPathTags({});
            archive.readObject(1, *nested);
        }
    } catch (const G2Exception&) {
    }
    writeAndReadBack(*record, make, order);
}

// Input whose byte 0 picks the record (bits 0-5, modulo the table), the raw
// form (bit 6) and big-endian order (bit 7); the rest is the data.
inline void readSelected(const std::uint8_t* data, std::size_t size, std::span<const Maker> records) {
    if (size < 1 || records.empty()) return;
    const std::uint8_t selector = data[0];
    const bool raw = (selector & 0x40) != 0;
    const std::uint8_t order = (selector & 0x80) ? Ovix::G2Stream::kBigEndian : Ovix::G2Stream::kLittleEndian;
    readRecord(data + 1, size - 1, records[(selector & 0x3F) % records.size()], raw, order);
}

// The bytes as XML text: parsed, read into a record, and the record written
// to XML again and read back, then through the binary forms.
inline void readRecordFromXml(const std::uint8_t* data, std::size_t size, Maker make) {
    using namespace Ovix;
    std::unique_ptr<G2Object> record = make();
    try {
        G2XmlArchive in;
        in.fromXml(std::string_view(reinterpret_cast<const char*>(data), size));
        record->read(in);
    } catch (const G2Exception&) {
    }
    try {
        G2XmlArchive out;
        record->write(out);
        G2XmlArchive back;
        back.fromXml(out.toXml());
        make()->read(back);
    } catch (const G2Exception&) {
    }
    writeAndReadBack(*record, make, G2Stream::kLittleEndian);
}

}  // namespace OvixFuzz
