#pragma once
// Named events with a sender and one user value, delivered synchronously on
// the posting thread to the observers registered for the name (optionally for
// one sender only).

#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/runtime/G2Lock.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2Notification : public G2Object {
public:
    // sender: not owned, may be null. userValue: the poster's choice (pointer-wide).
    explicit G2Notification(const G2String& name, G2Object* sender = nullptr, std::uintptr_t userValue = 0);
    G2Notification(const G2Notification& other) = default;
    G2Notification& operator=(const G2Notification& other) = default;
    ~G2Notification() override;

    const G2String& name() const { return name_; }
    G2Object* sender() const { return sender_; }
    std::uintptr_t userValue() const { return userValue_; }

    // "\"<name>\":<sender> (0x<user value in hex>)"; a null sender prints "(null)".
    G2String toString() const override;

private:
    G2String name_;
    G2Object* sender_ = nullptr;
    std::uintptr_t userValue_ = 0;
};

class G2NotificationCenter : public G2Object {
public:
    using Method = void (G2Object::*)(const G2Notification&);

    G2NotificationCenter();
    ~G2NotificationCenter() override;
    G2NotificationCenter(const G2NotificationCenter&) = delete;
    G2NotificationCenter& operator=(const G2NotificationCenter&) = delete;

    // The process-wide centre, made on first use.
    static G2NotificationCenter& defaultCenter();

    // Calls, on this thread and in registry order, every observer registered
    // under the notification's name for its sender or for any sender, each
    // pair (observer, method) once. No lock is held while a handler runs, so a
    // handler may post again or block.
    void post(const G2Notification& notification);

    // Registers observer->method for notifications named name from sender
    // (null: from any sender). Registering the same pair under the same key
    // again changes nothing.
    template <class T>
    void addObserver(T* observer, void (T::*method)(const G2Notification&), const G2String& name,
                     const G2Object* sender = nullptr) {
        static_assert(std::is_base_of_v<G2Object, T>, "observers are G2Objects");
        addObserverEntry(observer, static_cast<Method>(method), name, sender);
    }
    // Removes every registration of observer (with a name: only those under
    // that name and sender). A post in progress skips the removed pairs it has
    // not called yet; a call already running on another thread is not waited
    // for, so the observer must not be destroyed while it may still be running.
    void removeObserver(G2Object* observer);
    void removeObserver(G2Object* observer, const G2String& name, const G2Object* sender = nullptr);

    // For each registry entry: "[\"<name>\":<sender>] = { [<observer>], ... }",
    // entries separated by ", ".
    G2String toString() const override;

private:
    struct Entry {
        G2Object* observer;
        Method method;
        bool removed = false;  // guarded by lock_
    };
    struct Key {
        G2String name;
        const G2Object* sender;
        bool operator<(const Key& other) const;
    };
    using EntryList = std::vector<std::shared_ptr<Entry>>;

    void addObserverEntry(G2Object* observer, Method method, const G2String& name, const G2Object* sender);

    std::map<Key, std::shared_ptr<EntryList>> registry_;
    mutable G2Lock lock_;
};

// Names posted by the runtime's threads, loopers and the thread manager.
extern const G2String G2ThreadStartingNotification;
extern const G2String G2ThreadStartedNotification;
extern const G2String G2ThreadFinishedNotification;
extern const G2String G2ThreadTerminatedNotification;
extern const G2String G2ThreadRegisteredNotification;
extern const G2String G2ThreadUnregisteredNotification;
extern const G2String G2LooperSuspendingNotification;
extern const G2String G2LooperSuspendedNotification;
extern const G2String G2LooperResumedNotification;

}  // namespace Ovix
