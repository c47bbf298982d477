#pragma once
// The sessions of a facade, one per channel and owned by it: made all at once
// when the facade starts, deleted when it stops.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Ovix {

template <class S>
class SessionTable {
public:
    SessionTable() = default;
    ~SessionTable() { clear(); }
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    bool isMade() const { return sessions_ != nullptr; }
    // Makes count sessions, each the one make returns, unless they are made.
    template <class Make>
    void make(std::int32_t count, const Make& make) {
        if (isMade()) return;
        count_ = static_cast<std::size_t>(count);
        sessions_.reset(new S*[count_]());
        for (std::size_t channel = 0; channel < count_; ++channel) sessions_[channel] = make();
    }
    // The session of channel; null when none is made or channel is outside
    // the table.
    S* at(std::int32_t channel) const {
        if (!isMade() || channel < 0 || static_cast<std::size_t>(channel) >= count_) return nullptr;
        return sessions_[static_cast<std::size_t>(channel)];
    }
    // Deletes the sessions and the table.
    void clear() {
        if (!isMade()) return;
        for (std::size_t channel = 0; channel < count_; ++channel) {
            delete sessions_[channel];
            sessions_[channel] = nullptr;
        }
        sessions_.reset();
        count_ = 0;
    }

private:
    std::unique_ptr<S*[]> sessions_;
    std::size_t count_ = 0;
};

}  // namespace Ovix
