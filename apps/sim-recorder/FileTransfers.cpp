#include "FileTransfers.h"

namespace Ovix::Sim {

bool FileTransfers::plainName(const G2String& name) {
    if (name.isEmpty() || name == G2String(u".") || name == G2String(u"..")) return false;
    for (const char16_t c : name.str()) {
        if (c < 0x20 || c == u'/' || c == u'\\' || c == u':') return false;
    }
    return true;
}

FileTransfers::Outcome FileTransfers::piece(std::int32_t handle, const G2String& name, std::uint64_t offset,
                                            const std::uint8_t* bytes, std::size_t size, bool last) {
    if (!plainName(name)) return kRefused;
    std::lock_guard<std::mutex> lock(mutex_);
    if (offset == 0) open_[handle] = Transfer{name, {}};
    const auto it = open_.find(handle);
    if (it == open_.end()) return kRefused;
    Transfer& t = it->second;
    if (!(t.name == name) || offset != t.bytes.size() || t.bytes.size() + size > kMaxFileSize) {
        open_.erase(it);
        return kRefused;
    }
    t.bytes.insert(t.bytes.end(), bytes, bytes + size);
    if (last) {
        files_.insert_or_assign(t.name, std::move(t.bytes));
        open_.erase(it);
    }
    return kTaken;
}

bool FileTransfers::cancel(std::int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.erase(handle) != 0;
}

void FileTransfers::forget(std::int32_t handle) { cancel(handle); }

std::optional<std::vector<std::uint8_t>> FileTransfers::file(const G2String& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = files_.find(name);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

}  // namespace Ovix::Sim
