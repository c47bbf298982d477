#pragma once
// The local proxy's half of one tunnel to a device: what the session
// repository knows of it. The session itself (its paths, their events and
// the forwarding) is built on this class.

#include "records/qiv/G2QivKey.h"

namespace Ovix {

class QivProxySession {
public:
    QivProxySession() = default;
    virtual ~QivProxySession();
    QivProxySession(const QivProxySession&) = delete;
    QivProxySession& operator=(const QivProxySession&) = delete;

    // The device's key. Set once, before the session is registered: the
    // repository files the session under the key text it has then.
    const G2QivKey& key() const { return key_; }
    void setKey(const G2QivKey& key) { key_ = key; }

private:
    G2QivKey key_;
};

}  // namespace Ovix
