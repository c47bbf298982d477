#include "qiv/QivProxySessionRepository.h"

#include <algorithm>

#include "qiv/QivProxySession.h"
#include "records/qiv/G2QivKey.h"

namespace Ovix {

QivProxySessionRepository::QivProxySessionRepository() = default;

QivProxySessionRepository::~QivProxySessionRepository() {
    releaseAll();
}

void QivProxySessionRepository::releaseAll() {
    std::unordered_map<const QivProxySession*, Entry> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Handles& handles : indices_) handles.clear();
        newestByKey_.clear();
        released.swap(entries_);
    }
}

QivProxySessionRepository::Entry* QivProxySessionRepository::entryOfLocked(const QivProxySession* session) {
    const auto entry = entries_.find(session);
    return entry == entries_.end() ? nullptr : &entry->second;
}

const QivProxySessionRepository::Entry* QivProxySessionRepository::entryOfLocked(const QivProxySession* session) const {
    return const_cast<QivProxySessionRepository*>(this)->entryOfLocked(session);
}

bool QivProxySessionRepository::addSession(std::shared_ptr<QivProxySession> session) {
    if (session == nullptr) return false;
    std::u16string keyText = session->key().key.str();
    std::lock_guard<std::mutex> lock(mutex_);
    const QivProxySession* raw = session.get();
    if (entries_.count(raw) != 0) return false;
    newestByKey_[keyText] = raw;
    entries_.emplace(raw, Entry{std::move(session), std::move(keyText), nextOrder_++, {}});
    return true;
}

bool QivProxySessionRepository::removeSession(const QivProxySession* session) {
    if (session == nullptr) return false;
    std::shared_ptr<QivProxySession> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = entries_.find(session);
        if (found == entries_.end()) return false;
        Entry& entry = found->second;
        for (const auto& [index, handle] : entry.handles) {
            Handles& handles = indices_[index];
            const auto it = handles.find(handle);
            if (it == handles.end()) continue;
            const std::shared_ptr<QivProxySession> named = it->second.lock();
            if (named == nullptr || named.get() == session) handles.erase(it);
        }
        released = std::move(entry.session);
        const std::u16string keyText = std::move(entry.keyText);
        entries_.erase(found);
        const auto newest = newestByKey_.find(keyText);
        if (newest != newestByKey_.end() && newest->second == session) {
            // The key falls back to the newest older session of the same device.
            const Entry* fallback = nullptr;
            for (const auto& [raw, other] : entries_) {
                if (other.keyText == keyText && (fallback == nullptr || other.order > fallback->order)) {
                    fallback = &other;
                }
            }
            if (fallback != nullptr) {
                newest->second = fallback->session.get();
            } else {
                newestByKey_.erase(newest);
            }
        }
    }
    return true;
}

bool QivProxySessionRepository::map(Index index, std::int32_t handle, const QivProxySession& session) {
    if (handle < 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    Entry* entry = entryOfLocked(&session);
    if (entry == nullptr) return false;
    Handles& handles = indices_[index];
    const auto old = handles.find(handle);
    if (old != handles.end()) {
        // The handle changes hands: its former session no longer holds it.
        if (const std::shared_ptr<QivProxySession> former = old->second.lock()) {
            if (Entry* formerEntry = entryOfLocked(former.get())) {
                std::erase(formerEntry->handles, std::make_pair(index, handle));
            }
        }
    }
    handles[handle] = entry->session;
    const auto held = std::make_pair(index, handle);
    if (std::find(entry->handles.begin(), entry->handles.end(), held) == entry->handles.end()) {
        entry->handles.push_back(held);
    }
    return true;
}

void QivProxySessionRepository::unmap(Index index, std::int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    Handles& handles = indices_[index];
    const auto it = handles.find(handle);
    if (it == handles.end()) return;
    if (const std::shared_ptr<QivProxySession> named = it->second.lock()) {
        if (Entry* entry = entryOfLocked(named.get())) std::erase(entry->handles, std::make_pair(index, handle));
    }
    handles.erase(it);
}

std::shared_ptr<QivProxySession> QivProxySessionRepository::sessionByKey(const G2QivKey& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto newest = newestByKey_.find(key.key.str());
    if (newest == newestByKey_.end()) return nullptr;
    const Entry* entry = entryOfLocked(newest->second);
    return entry == nullptr ? nullptr : entry->session;
}

std::shared_ptr<QivProxySession> QivProxySessionRepository::lookup(Index index, std::int32_t handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Handles& handles = indices_[index];
    const auto it = handles.find(handle);
    if (it == handles.end()) return nullptr;
    const std::shared_ptr<QivProxySession> named = it->second.lock();
    if (named == nullptr || entryOfLocked(named.get()) == nullptr) return nullptr;
    return named;
}

void QivProxySessionRepository::clearHandles() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Handles& handles : indices_) handles.clear();
    for (auto& entry : entries_) entry.second.handles.clear();
}

std::size_t QivProxySessionRepository::sessionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

std::size_t QivProxySessionRepository::handleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = 0;
    for (const Handles& handles : indices_) count += handles.size();
    return count;
}

}  // namespace Ovix
