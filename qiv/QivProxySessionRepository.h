#pragma once
// The register of live proxy sessions: it owns each session (one per tunnel,
// so two tunnels to one device are two sessions), finds the newest session of
// a device key text, and answers, for a handle of one of the four channel
// kinds that
// carry a tunnel (the local connection on the inner server, the direct, UDT
// and relay channels), which session the event belongs to.
//
// The handle indices hold weak references, and a handle can only be entered
// for a registered session. Every handle a session ever entered is removed
// together with the session, so an index never names a session that has
// gone, and a handle never reaches a session other than the one that entered
// it. A lookup hands out a shared reference: a session cannot be destroyed
// while an event handler runs in it, even when another thread removes it
// meanwhile.
//
// One mutex guards the maps; every operation may be called from any thread.
// The repository never calls into a session, and sessions are released
// outside the mutex (a session's destructor may call the repository).

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ovix {

class G2QivKey;
class QivProxySession;

class QivProxySessionRepository {
public:
    QivProxySessionRepository();
    // Empties the handle indices, then releases every session.
    virtual ~QivProxySessionRepository();
    QivProxySessionRepository(const QivProxySessionRepository&) = delete;
    QivProxySessionRepository& operator=(const QivProxySessionRepository&) = delete;

    // Registers the session and takes a share of it; its key text finds it
    // from now on (an older session of the same key text stays registered
    // with its handles, and is found by its key again once the newer ones
    // have gone). False, and nothing stored, for a null session and for one
    // registered already.
    bool addSession(std::shared_ptr<QivProxySession> session);
    // Removes every handle the session entered (those since entered for
    // another session stay) and releases the repository's share. False, and
    // nothing changed, for a null or unregistered session.
    bool removeSession(const QivProxySession* session);

    // Enters handle for the session, replacing the handle's entry. False,
    // and nothing changed, for a negative handle or a session that is not
    // registered.
    bool mapInner(std::int32_t handle, const QivProxySession& session) { return map(kInner, handle, session); }
    bool mapUdt(std::int32_t handle, const QivProxySession& session) { return map(kUdt, handle, session); }
    bool mapRelay(std::int32_t handle, const QivProxySession& session) { return map(kRelay, handle, session); }
    bool mapDirect(std::int32_t handle, const QivProxySession& session) { return map(kDirect, handle, session); }
    // Removes the handle's entry; an absent handle changes nothing.
    void unmapInner(std::int32_t handle) { unmap(kInner, handle); }
    void unmapUdt(std::int32_t handle) { unmap(kUdt, handle); }
    void unmapRelay(std::int32_t handle) { unmap(kRelay, handle); }
    void unmapDirect(std::int32_t handle) { unmap(kDirect, handle); }

    // The newest registered session of the key text; empty when there is none.
    std::shared_ptr<QivProxySession> sessionByKey(const G2QivKey& key) const;
    // The session that entered the handle while it is still registered;
    // empty otherwise.
    std::shared_ptr<QivProxySession> sessionByInner(std::int32_t handle) const { return lookup(kInner, handle); }
    std::shared_ptr<QivProxySession> sessionByUdt(std::int32_t handle) const { return lookup(kUdt, handle); }
    std::shared_ptr<QivProxySession> sessionByRelay(std::int32_t handle) const { return lookup(kRelay, handle); }
    std::shared_ptr<QivProxySession> sessionByDirect(std::int32_t handle) const { return lookup(kDirect, handle); }

    // Empties the four indices; the sessions stay registered.
    void clearHandles();
    // Empties the indices, then releases every session (as the destructor).
    void releaseAll();

    std::size_t sessionCount() const;
    std::size_t handleCount() const;

private:
    enum Index : std::size_t { kInner, kUdt, kRelay, kDirect, kIndexCount };
    using Handles = std::unordered_map<std::int32_t, std::weak_ptr<QivProxySession>>;

    struct Entry {
        std::shared_ptr<QivProxySession> session;
        // The key text the session was filed under.
        std::u16string keyText;
        // Registration order: the highest of a key text is its newest.
        std::uint64_t order = 0;
        // Every (index, handle) the session entered and still holds.
        std::vector<std::pair<Index, std::int32_t>> handles;
    };

    bool map(Index index, std::int32_t handle, const QivProxySession& session);
    void unmap(Index index, std::int32_t handle);
    std::shared_ptr<QivProxySession> lookup(Index index, std::int32_t handle) const;
    // The registered entry of a session; null when it is not registered.
    Entry* entryOfLocked(const QivProxySession* session);
    const Entry* entryOfLocked(const QivProxySession* session) const;

    mutable std::mutex mutex_;
    std::unordered_map<const QivProxySession*, Entry> entries_;
    // Key text -> its newest registered session.
    std::unordered_map<std::u16string, const QivProxySession*> newestByKey_;
    std::uint64_t nextOrder_ = 0;
    std::array<Handles, kIndexCount> indices_;
};

}  // namespace Ovix
