#include "pemra/SendQueue.h"

#include <algorithm>
#include <cstring>

#include "core/runtime/G2Assert.h"

namespace Ovix {

namespace {

constexpr std::uint8_t kKindInline = 1;

// An owned copy of the packet's bytes from its position, so that a deferred
// packet never refers to the sender's memory.
std::unique_ptr<Packet> ownedCopy(const Packet& packet, std::uint32_t length) {
    auto copy = std::make_unique<Packet>(true, length);
    copy->setWipesOnRelease(packet.wipesOnRelease());
    copy->setHeaderKind(packet.headerKind());
    copy->writeBytes(packet.buffer() + packet.position(), length);
    copy->flip();
    return copy;
}

}  // namespace

SendQueue::SendQueue(std::uint32_t capacity, bool realloc, std::uint32_t reserve)
    : capacity_(capacity), reserve_(std::min(reserve, capacity)), realloc_(realloc) {
    if (realloc_ && reserve_ == 0) realloc_ = false;  // nothing to grow from
    if (realloc_) {
        init(reserve_, true, capacity_, false);
    } else {
        init(capacity_, false, 0, false);
    }
}

SendQueue::~SendQueue() {
    deferred_.clear();
    records_.clear();
}

bool SendQueue::isCountedKey(std::int32_t key) {
    return key == 5 || key == 13 || key == 28 || key == 80 || key == 172;
}

std::int64_t SendQueue::room(bool countPending) const {
    return static_cast<std::int64_t>(capacity_) - used() - (countPending ? pendingBytes_ : 0);
}

bool SendQueue::fitsAtTail(std::uint32_t need, bool countPending) const {
    return static_cast<std::int64_t>(tail_) + need <
           static_cast<std::int64_t>(capacity_) - (countPending ? pendingBytes_ : 0);
}

bool SendQueue::needsGrowth(std::uint32_t n) const {
    return realloc_ && capacity() < capacity_ &&
           static_cast<std::uint64_t>(tail_) + n + kRecordHeaderSize > capacity();
}

bool SendQueue::needsGrowthFor(const Packet& packet) {
    G2ScopedLock guard(lock_);
    const std::int32_t remaining = packet.remaining();
    return needsGrowth(remaining > 0 ? static_cast<std::uint32_t>(remaining) : 0);
}

bool SendQueue::push(const Packet& packet, std::int32_t key, bool /*copy*/, bool mayGrow, bool isReallocPacket) {
    G2ScopedLock guard(lock_);
    if (!(packet.remaining() > 0)) {
        g2AssertFailed("buff->remains() > 0", G2String(u"push packet size must greater than 0"),
                       __PRETTY_FUNCTION__, __FILE__, __LINE__);
    }
    G2ASSERT(!packet.isReallocPacket(), u"realloc packets are not queued");
    const std::uint32_t length = static_cast<std::uint32_t>(packet.remaining());
    G2ASSERT(packet.buffer() != nullptr &&
                 static_cast<std::uint64_t>(packet.position()) + length <= packet.capacity(),
             u"push packet must lie inside its buffer");
    const std::uint64_t need64 = static_cast<std::uint64_t>(kRecordHeaderSize) + length;
    if (static_cast<std::int64_t>(need64) >= room(!isReallocPacket)) return false;
    const auto need = static_cast<std::uint32_t>(need64);
    // A secret passes through this buffer: from now on it is wiped whenever
    // it is let go.
    if (packet.wipesOnRelease()) setWipesOnRelease(true);

    // The push unit: a body right after its header (key -1) forms one unit
    // with it.
    const std::uint32_t saved = lastBytes_;
    if (lastKey_ == -1 && key != -1) {
        lastBytes_ = saved + kRecordHeaderSize;
        lastRecords_ = 2;
    } else {
        lastBytes_ = kRecordHeaderSize;
        lastRecords_ = 1;
    }

    // Packets keep their order: while older ones wait, a new one waits too.
    if (mayGrow && !deferred_.empty()) flushDeferred();
    bool defer = !deferred_.empty();
    if (!defer && !mayGrow) {
        // A header is judged together with its body, so they are not split
        // between buffer and list only because of growth.
        const std::uint32_t probe = key == -1 ? packet.size() + kRecordHeaderSize : length;
        defer = !fitsAtTail(need, !isReallocPacket) || needsGrowth(probe);
    }
    lastKey_ = key;

    if (defer) {
        deferred_.push_back(Deferred{ownedCopy(packet, length), key});
        pendingBytes_ += need;
        ++count_;
        if (isCountedKey(key)) ++pendingCount_;
        lastBytes_ = saved;
        return true;
    }

    if (!fitsAtTail(need, !isReallocPacket)) {
        compact();
    } else if (mayGrow && head_ > 0 && needsGrowth(length) &&
               static_cast<std::uint64_t>(used()) + need < capacity()) {
        compact();  // cheaper than growing
    }
    putRecord(packet.buffer() + packet.position(), length, key);
    lastBytes_ += length;
    ++count_;
    if (isCountedKey(key)) ++pendingCount_;
    return true;
}

void SendQueue::putRecord(const std::uint8_t* data, std::uint32_t length, std::int32_t key) {
    std::uint8_t header[kRecordHeaderSize];
    header[0] = kKindInline;
    std::memcpy(header + 1, &key, 4);
    std::memcpy(header + 5, &length, 4);
    putBytes(header, kRecordHeaderSize);
    putBytes(data, length);
    records_.push_back(RecordInfo{kRecordHeaderSize + length, key});
}

void SendQueue::putBytes(const void* data, std::uint32_t n) {
    G2ASSERT(static_cast<std::uint64_t>(tail_) + n <= capacity_, u"put size must lesser than remain queue size");
    const std::uint8_t* before = buffer();
    seek(tail_);
    writeBytes(data, n);  // grows a realloc queue's buffer when needed
    tail_ += n;
    if (buffer() != before) repointFront();
}

void SendQueue::repointFront() {
    if (!fronted_) return;
    // The record being written survives a move of the buffer: same bytes,
    // same position and total length.
    const std::uint32_t position = frontView_.position();
    const std::uint32_t total = frontView_.totalLength();
    frontView_.attachView(buffer() + head_, frontLength_);
    frontView_.seek(position);
    frontView_.setTotalLength(total);
}

void SendQueue::compact() {
    if (head_ == 0) return;
    const std::uint32_t live = used();
    if (live > 0) std::memmove(buffer(), buffer() + head_, live);
    tail_ = live;
    head_ = 0;
    repointFront();
}

void SendQueue::flushDeferred() {
    // Moving deferred packets in is not a push of the caller's: the last push
    // unit stays what it was.
    const std::uint32_t savedBytes = lastBytes_;
    const std::int32_t savedKey = lastKey_;
    const std::uint32_t savedRecords = lastRecords_;
    while (!deferred_.empty()) {
        Deferred& d = deferred_.front();
        const auto length = static_cast<std::uint32_t>(d.packet->remaining());
        const std::uint32_t need = kRecordHeaderSize + length;
        if (static_cast<std::int64_t>(need) >= room(false)) break;
        if (!fitsAtTail(need, false)) {
            compact();
        } else if (head_ > 0 && needsGrowth(length) && static_cast<std::uint64_t>(used()) + need < capacity()) {
            compact();
        }
        putRecord(d.packet->buffer(), length, d.key);
        pendingBytes_ -= need;
        deferred_.pop_front();
    }
    lastBytes_ = savedBytes;
    lastKey_ = savedKey;
    lastRecords_ = savedRecords;
}

bool SendQueue::readFrontHeader() {
    std::uint8_t header[kRecordHeaderSize];
    std::memcpy(header, buffer() + head_, kRecordHeaderSize);
    if (header[0] != kKindInline) return false;
    std::int32_t key;
    std::uint32_t length;
    std::memcpy(&key, header + 1, 4);
    std::memcpy(&length, header + 5, 4);
    head_ += kRecordHeaderSize;
    frontKey_ = key;
    frontLength_ = length;
    frontView_.attachView(buffer() + head_, length);
    fronted_ = true;
    return true;
}

Packet* SendQueue::front(std::int32_t& key) {
    if (records_.empty()) {
        // Only deferred packets: nothing can be in flight from this buffer,
        // so they may enter it now.
        flushDeferred();
        if (records_.empty()) return nullptr;
    }
    if (!fronted_ && !readFrontHeader()) return nullptr;
    key = frontKey_;
    return &frontView_;
}

Packet* SendQueue::lockedFront(std::int32_t& key) {
    G2ScopedLock guard(lock_);
    if (count_ == 0) return nullptr;
    return front(key);
}

void SendQueue::popFront(std::int32_t /*key*/) {
    G2ScopedLock guard(lock_);
    if (records_.empty()) return;
    if (!fronted_ && !readFrontHeader()) return;
    head_ += frontLength_;
    const RecordInfo record = records_.front();
    records_.pop_front();
    fronted_ = false;
    frontView_.attachView(nullptr, 0);
    if (head_ == tail_) head_ = tail_ = 0;
    if (isCountedKey(record.key)) --pendingCount_;
    --count_;
    flushDeferred();
}

void SendQueue::withdrawLast() {
    G2ScopedLock guard(lock_);
    std::uint32_t n = lastRecords_;
    while (n > 0) {
        std::int32_t removedKey;
        if (!deferred_.empty()) {
            const Deferred& d = deferred_.back();
            pendingBytes_ -= kRecordHeaderSize + static_cast<std::uint32_t>(d.packet->remaining());
            removedKey = d.key;
            deferred_.pop_back();
        } else if (!records_.empty() && !(fronted_ && records_.size() == 1)) {
            tail_ -= records_.back().bytes;
            removedKey = records_.back().key;
            records_.pop_back();
        } else {
            break;
        }
        --count_;
        if (isCountedKey(removedKey)) --pendingCount_;
        --n;
    }
    if (head_ == tail_ && !fronted_) head_ = tail_ = 0;
    lastBytes_ = 0;
    lastKey_ = 0;
    lastRecords_ = 0;
}

void SendQueue::reset() {
    G2ScopedLock guard(lock_);
    head_ = 0;
    tail_ = 0;
    count_ = 0;
    pendingCount_ = 0;
    frontView_.attachView(nullptr, 0);
    fronted_ = false;
    frontKey_ = 0;
    frontLength_ = 0;
    lastRecords_ = 0;
    lastKey_ = 0;
    lastBytes_ = 0;
    if (realloc_) {
        freeBuffer();
        init(reserve_, true, capacity_, false);
    } else {
        G2MemoryStream::reset();
    }
    deferred_.clear();
    records_.clear();
    pendingBytes_ = 0;
}

bool SendQueue::isEmpty() {
    G2ScopedLock guard(lock_);
    return count_ == 0;
}

std::uint32_t SendQueue::recordCount() {
    G2ScopedLock guard(lock_);
    return count_;
}

bool SendQueue::hasRoom(std::uint32_t size) {
    G2ScopedLock guard(lock_);
    return static_cast<std::int64_t>(size) + kRecordHeaderSize < room(true);
}

std::uint32_t SendQueue::freeSize() {
    G2ScopedLock guard(lock_);
    const std::int64_t r = room(true);
    return r < 10 ? 0 : static_cast<std::uint32_t>(r - 10);
}

}  // namespace Ovix
