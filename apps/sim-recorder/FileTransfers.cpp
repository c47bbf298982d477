#include "FileTransfers.h"

namespace Ovix::Sim {

bool FileTransfers::plainName(const G2String& name) {
    if (name.isEmpty() || name == G2String(u".") || name == G2String(u"..")) return false;
    for (const char16_t c : name.str()) {
        if (c < 0x20 || c == u'/' || c == u'\\' || c == u':') return false;
    }
    return true;
}

void FileTransfers::dropOpen(std::map<std::int32_t, Transfer>::iterator it) {
    total_ -= it->second.bytes.size();
    open_.erase(it);
}

FileTransfers::Outcome FileTransfers::piece(std::int32_t handle, const G2String& name, std::uint64_t offset,
                                            const std::uint8_t* bytes, std::size_t size, bool last) {
    if (!plainName(name)) return kRefused;
    std::lock_guard<std::mutex> lock(mutex_);
    if (offset == 0) {
        if (const auto old = open_.find(handle); old != open_.end()) dropOpen(old);
        open_.emplace(handle, Transfer{name, {}});
    }
    const auto it = open_.find(handle);
    if (it == open_.end()) return kRefused;
    Transfer& t = it->second;
    if (!(t.name == name) || offset != t.bytes.size() || t.bytes.size() + size > kMaxFileSize ||
        total_ + size > maxTotalBytes_) {
        dropOpen(it);
        return kRefused;
    }
    t.bytes.insert(t.bytes.end(), bytes, bytes + size);
    total_ += size;
    if (last) {
        auto& kept = files_[handle];
        if (const auto same = kept.find(t.name); same != kept.end()) {
            total_ -= same->second.size();
            kept.erase(same);
        }
        kept.emplace(t.name, std::move(t.bytes));
        open_.erase(it);
    }
    return kTaken;
}

bool FileTransfers::cancel(std::int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = open_.find(handle);
    if (it == open_.end()) return false;
    dropOpen(it);
    return true;
}

void FileTransfers::forget(std::int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = open_.find(handle); it != open_.end()) dropOpen(it);
    if (const auto it = files_.find(handle); it != files_.end()) {
        for (const auto& [name, bytes] : it->second) total_ -= bytes.size();
        files_.erase(it);
    }
}

std::optional<std::vector<std::uint8_t>> FileTransfers::file(std::int32_t handle, const G2String& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto kept = files_.find(handle);
    if (kept == files_.end()) return std::nullopt;
    const auto it = kept->second.find(name);
    if (it == kept->second.end()) return std::nullopt;
    return it->second;
}

std::uint64_t FileTransfers::totalBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

}  // namespace Ovix::Sim
