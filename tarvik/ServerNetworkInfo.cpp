#include "tarvik/ServerNetworkInfo.h"

#include <algorithm>

#include "core/archive/G2Archive.h"
#include "core/record/G2RecordFields.h"

namespace Ovix {

namespace {

void writeAddress(const ServerNetworkInfo& info, G2Archive& archive) {
    archive.writeUInt8Array(1, info.hardwareAddress.data(), static_cast<std::uint32_t>(info.hardwareAddress.size()));
}

void readAddress(ServerNetworkInfo& info, G2Archive& archive) {
    if (!archive.hasItem(1)) return;
    const std::uint32_t n = std::min<std::uint32_t>(archive.readArrayCount(1),
                                                    static_cast<std::uint32_t>(info.hardwareAddress.size()));
    if (n > 0) archive.readUInt8Array(1, info.hardwareAddress.data(), 0, n);
}

void writePorts(const ServerNetworkInfo& info, G2Archive& archive) {
    archive.writeUInt16Array(3, info.ports.data(), static_cast<std::uint32_t>(info.ports.size()));
}

void readPorts(ServerNetworkInfo& info, G2Archive& archive) {
    if (!archive.hasItem(3)) return;
    const std::uint32_t n =
        std::min<std::uint32_t>(archive.readArrayCount(3), static_cast<std::uint32_t>(info.ports.size()));
    if (n > 0) archive.readUInt16Array(3, info.ports.data(), 0, n);
}

// The level of item 4: entry count, then one byte array per entry.
class EntryLevel : public G2Object {
public:
    using Entries = std::vector<std::vector<std::uint8_t>>;
    // Writes source; reads into target.
    explicit EntryLevel(const Entries& source) : source_(&source) {}
    explicit EntryLevel(Entries& target) : source_(&target), target_(&target) {}

    void write(G2Archive& archive) const override {
        // The count is one byte and entries go under tags 2..255: at most 254.
        const std::size_t count = std::min<std::size_t>(source_->size(), 254);
        archive.writeUInt8(1, static_cast<std::uint8_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            const auto& entry = (*source_)[i];
            const std::size_t n = std::min(entry.size(), ServerNetworkInfo::kMaxEntryLength);
            archive.writeUInt8Array(static_cast<std::uint8_t>(i + 2), entry.data(), static_cast<std::uint32_t>(n));
        }
    }

    void read(G2Archive& archive) override {
        if (target_ == nullptr) return;
        std::uint8_t count = 0;
        archive.readUInt8(1, count);
        target_->resize(count);
        for (std::uint32_t i = 0; i < count && i + 2 <= 255; ++i) {
            const auto tag = static_cast<std::uint8_t>(i + 2);
            if (!archive.hasItem(tag)) continue;
            const std::uint32_t n = std::min<std::uint32_t>(
                archive.readArrayCount(tag), static_cast<std::uint32_t>(ServerNetworkInfo::kMaxEntryLength));
            auto& entry = (*target_)[i];
            entry.resize(n);
            if (n > 0) archive.readUInt8Array(tag, entry.data(), 0, n);
        }
    }

private:
    const Entries* source_;
    Entries* target_ = nullptr;
};

void writeEntries(const ServerNetworkInfo& info, G2Archive& archive) {
    if (info.extraEntries.empty()) return;
    archive.writeObject(4, EntryLevel(info.extraEntries));
}

void readEntries(ServerNetworkInfo& info, G2Archive& archive) {
    EntryLevel level(info.extraEntries);
    archive.readObject(4, level);
}

}  // namespace

ServerNetworkInfo::ServerNetworkInfo() = default;

ServerNetworkInfo::~ServerNetworkInfo() = default;

void ServerNetworkInfo::init() {
    hardwareAddress.fill(0);
    sslMode = 0;
    ports.fill(0);
}

const G2RecordLayout& ServerNetworkInfo::recordLayout() {
    using C = ServerNetworkInfo;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        step<&writeAddress, &readAddress>(),
        int32<&C::sslMode>(2).keep(),
        step<&writePorts, &readPorts>(),
        step<&writeEntries, &readEntries>(),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"ServerNetworkInfo", kFields);
    return kLayout;
}

void ServerNetworkInfo::write(G2Archive& archive) const { G2RecordKit::write(archive, *this, recordLayout()); }

void ServerNetworkInfo::read(G2Archive& archive) { G2RecordKit::read(archive, *this, recordLayout()); }

std::unique_ptr<G2Object> ServerNetworkInfo::clone() const { return std::make_unique<ServerNetworkInfo>(*this); }

bool operator==(const ServerNetworkInfo& a, const ServerNetworkInfo& b) {
    return a.hardwareAddress == b.hardwareAddress && a.sslMode == b.sslMode && a.ports == b.ports &&
           a.extraEntries == b.extraEntries;
}

}  // namespace Ovix
