#pragma once
// The outgoing queue of one connection and priority: each pushed packet is
// copied into the queue's buffer as one record; the dispatcher writes the
// front record straight from the buffer (through a view, no copy) and pops it
// when it has left.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/runtime/G2Lock.h"
#include "pemra/Packet.h"

namespace Ovix {

class SendQueue : public G2MemoryStream {
public:
    // Record header in the buffer: kind (1 byte, 1 = data inline), key (i32),
    // data length (u32), in the machine's byte order.
    static constexpr std::uint32_t kRecordHeaderSize = 9;

    // capacity: size of the queue in bytes. realloc: the buffer starts at
    // reserve bytes (at most capacity) and grows up to capacity.
    SendQueue(std::uint32_t capacity, bool realloc, std::uint32_t reserve);
    ~SendQueue() override;
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // Copies the packet's bytes from its position (its remaining count) into
    // the queue as one record with key. False (nothing changed) when the
    // queue has no room for it: a push is refused only when the free space of
    // the whole queue, less the room held for deferred packets, cannot take
    // the record. The records already queued are moved to the front of the
    // buffer when that makes room at its end.
    // mayGrow false: the buffer must not move (a send from it is in flight);
    // a packet that would need the buffer to grow or to be compacted waits in
    // the deferred list and enters the buffer after the next pop.
    // isReallocPacket: the room held for deferred packets is not counted.
    // Every push copies (copy false is taken as true). Packets with realloc
    // segments are not accepted.
    bool push(const Packet& packet, std::int32_t key, bool copy, bool mayGrow, bool isReallocPacket);
    // Under the lock: null when no record is queued; else a view of the front
    // record's data and its key. Deferred packets enter an empty buffer first,
    // so a queue holding only deferred packets still shows its front.
    Packet* lockedFront(std::int32_t& key);
    // The front record has been written: drop it, then move deferred packets
    // in while they fit.
    void popFront(std::int32_t key);
    // Takes back the last push unit: one record, or a header record (key -1)
    // and the body pushed right after it.
    void withdrawLast();
    // Empties the queue; a realloc queue shrinks back to its reserve.
    void reset() override;

    bool isEmpty();
    std::uint32_t recordCount();
    // size + 9 below the free room.
    bool hasRoom(std::uint32_t size);
    // Free room minus 10, or 0 when the room is below 10.
    std::uint32_t freeSize();
    bool needsGrowthFor(const Packet& packet);
    // A realloc queue whose buffer is below capacity must grow to take n
    // more bytes (plus a record header) at its tail.
    bool needsGrowth(std::uint32_t n) const;
    static bool isCountedKey(std::int32_t key);

    std::uint32_t queueCapacity() const { return capacity_; }
    std::uint32_t reserveSize() const { return reserve_; }
    bool isRealloc() const { return realloc_; }
    // Bytes of buffer allocated now.
    std::uint32_t allocatedSize() const { return capacity(); }
    std::uint32_t head() const { return head_; }
    std::uint32_t tail() const { return tail_; }
    std::uint32_t pendingCount() const { return pendingCount_; }
    std::uint32_t pendingBytes() const { return pendingBytes_; }
    std::uint32_t deferredCount() const { return static_cast<std::uint32_t>(deferred_.size()); }
    std::uint32_t lastBytes() const { return lastBytes_; }
    std::int32_t lastKey() const { return lastKey_; }
    std::uint32_t lastRecords() const { return lastRecords_; }
    G2RecursiveLock& queueLock() { return lock_; }

private:
    // First in, first out over a vector. Nothing is allocated before the
    // first push: a queue is built for every connection slot of a
    // dispatcher, and most slots of a pool never send. A popped item is
    // emptied at once; the room before the front is reclaimed when the
    // queue drains or once it is half the vector.
    template <class T>
    class Fifo {
    public:
        bool empty() const { return head_ == items_.size(); }
        std::size_t size() const { return items_.size() - head_; }
        T& front() { return items_[head_]; }
        T& back() { return items_.back(); }
        void push_back(T item) { items_.push_back(std::move(item)); }
        void pop_back() {
            items_.pop_back();
            if (empty()) clear();
        }
        void pop_front() {
            items_[head_++] = T{};
            if (empty()) {
                clear();
            } else if (head_ >= 16 && 2 * head_ >= items_.size()) {
                items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
                head_ = 0;
            }
        }
        void clear() {
            items_.clear();
            head_ = 0;
        }

    private:
        std::vector<T> items_;
        std::size_t head_ = 0;
    };

    struct Deferred {
        std::unique_ptr<Packet> packet;
        std::int32_t key;
    };
    struct RecordInfo {
        std::uint32_t bytes;  // header + data
        std::int32_t key;
    };

    // Lock held by the caller.
    Packet* front(std::int32_t& key);
    bool readFrontHeader();
    std::uint32_t used() const { return tail_ - head_; }
    std::int64_t room(bool countPending) const;
    bool fitsAtTail(std::uint32_t need, bool countPending) const;
    void compact();
    void putRecord(const std::uint8_t* data, std::uint32_t length, std::int32_t key);
    void putBytes(const void* data, std::uint32_t n);
    void repointFront();
    void flushDeferred();
    bool liveRecords() const { return !records_.empty(); }

    std::uint32_t capacity_;
    std::uint32_t reserve_;
    bool realloc_;
    std::uint32_t head_ = 0;
    std::uint32_t tail_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t pendingCount_ = 0;
    G2RecursiveLock lock_;
    Packet frontView_{false, 0};
    bool fronted_ = false;        // front() has read the front record's header
    std::int32_t frontKey_ = 0;
    std::uint32_t frontLength_ = 0;
    std::uint32_t lastBytes_ = 0;
    std::int32_t lastKey_ = 0;
    std::uint32_t lastRecords_ = 0;
    Fifo<Deferred> deferred_;
    std::uint32_t pendingBytes_ = 0;
    Fifo<RecordInfo> records_;  // records in the buffer, oldest first
};

}  // namespace Ovix
