#include "core/runtime/G2Notification.h"

#include <algorithm>
#include <functional>
#include <mutex>

namespace Ovix {

const G2String G2ThreadStartingNotification(u"G2ThreadStartingNotification");
const G2String G2ThreadStartedNotification(u"G2ThreadStartedNotification");
const G2String G2ThreadFinishedNotification(u"G2ThreadFinishedNotification");
const G2String G2ThreadTerminatedNotification(u"G2ThreadTerminatedNotification");
const G2String G2ThreadRegisteredNotification(u"G2ThreadRegisteredNotification");
const G2String G2ThreadUnregisteredNotification(u"G2ThreadUnregisteredNotification");
const G2String G2LooperSuspendingNotification(u"G2LooperSuspendingNotification");
const G2String G2LooperSuspendedNotification(u"G2LooperSuspendedNotification");
const G2String G2LooperResumedNotification(u"G2LooperResumedNotification");

G2Notification::G2Notification(const G2String& name, G2Object* sender, std::uintptr_t userValue)
    : name_(name), sender_(sender), userValue_(userValue) {}

G2Notification::~G2Notification() = default;

G2String G2Notification::toString() const {
    // The user value is pointer-wide here (it may hold a thread's address).
    return G2String::formatted(u"\"%@\":%@ (0x%llx)", name_, sender_, static_cast<std::uint64_t>(userValue_));
}

bool G2NotificationCenter::Key::operator<(const Key& other) const {
    if (name.str() != other.name.str()) return name.str() < other.name.str();
    return std::less<const G2Object*>()(sender, other.sender);
}

G2NotificationCenter::G2NotificationCenter() = default;
G2NotificationCenter::~G2NotificationCenter() = default;

G2NotificationCenter& G2NotificationCenter::defaultCenter() {
    static G2NotificationCenter center;
    return center;
}

void G2NotificationCenter::post(const G2Notification& notification) {
    std::unique_lock<G2Lock> guard(lock_);
    EntryList delivery;
    for (const auto& [key, list] : registry_) {
        if (key.sender != nullptr && key.sender != notification.sender()) continue;
        if (key.name.str() != notification.name().str()) continue;
        for (const auto& entry : *list) {
            const bool known = std::any_of(delivery.begin(), delivery.end(), [&](const auto& d) {
                return d->observer == entry->observer && d->method == entry->method;
            });
            if (!known) delivery.push_back(entry);
        }
    }
    for (const auto& entry : delivery) {
        if (entry->removed) continue;
        guard.unlock();
        (entry->observer->*(entry->method))(notification);
        guard.lock();
    }
}

void G2NotificationCenter::addObserverEntry(G2Object* observer, Method method, const G2String& name,
                                            const G2Object* sender) {
    G2ScopedLock guard(lock_);
    auto& list = registry_[Key{name, sender}];
    if (!list) list = std::make_shared<EntryList>();
    for (const auto& e : *list) {
        if (e->observer == observer && e->method == method) return;
    }
    list->push_back(std::make_shared<Entry>(Entry{observer, method}));
}

void G2NotificationCenter::removeObserver(G2Object* observer) {
    G2ScopedLock guard(lock_);
    for (auto it = registry_.begin(); it != registry_.end();) {
        auto& list = *it->second;
        for (auto& e : list) {
            if (e->observer == observer) e->removed = true;
        }
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& e) { return e->removed; }), list.end());
        it = list.empty() ? registry_.erase(it) : std::next(it);
    }
}

void G2NotificationCenter::removeObserver(G2Object* observer, const G2String& name, const G2Object* sender) {
    G2ScopedLock guard(lock_);
    const auto it = registry_.find(Key{name, sender});
    if (it == registry_.end()) return;
    auto& list = *it->second;
    for (auto& e : list) {
        if (e->observer == observer) e->removed = true;
    }
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& e) { return e->removed; }), list.end());
    if (list.empty()) registry_.erase(it);
}

G2String G2NotificationCenter::toString() const {
    G2ScopedLock guard(lock_);
    G2String text;
    for (const auto& [key, list] : registry_) {
        if (!text.empty()) text += u", ";
        text.appendFormat(u"[\"%@\":%@] = { ", key.name, key.sender);
        bool first = true;
        for (const auto& e : *list) {
            if (!first) text += u", ";
            text.appendFormat(u"[%@]", e->observer);
            first = false;
        }
        text += u" }";
    }
    return text;
}

}  // namespace Ovix
