#include "core/io/G2BufferSlabs.h"

#include <algorithm>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace Ovix {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer every slot is followed by a poisoned guard and
// a free slot is poisoned whole, so that reads and writes past a buffer or
// into a released one are caught as they are in the general allocator.
constexpr std::uint32_t kGuardBytes = 64;
void poison(const void* at, std::size_t bytes) { ASAN_POISON_MEMORY_REGION(at, bytes); }
void unpoison(const void* at, std::size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(at, bytes); }
#else
constexpr std::uint32_t kGuardBytes = 0;
void poison(const void*, std::size_t) {}
void unpoison(const void*, std::size_t) {}
#endif

constexpr std::uint32_t kMaxSlots = 256;

std::uint32_t roundUp(std::uint32_t value, std::uint32_t step) { return (value + step - 1) / step * step; }

}  // namespace

G2BufferSlabs::G2BufferSlabs(std::uint32_t slotBytes, std::uint32_t slotsPerSlab)
    : slotBytes_(std::max<std::uint32_t>(slotBytes, 1)),
      stride_(roundUp(slotBytes_, 16) + kGuardBytes),
      slots_(std::clamp<std::uint32_t>(slotsPerSlab, 1, kMaxSlots)) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    mapBytes_ = (static_cast<std::size_t>(stride_) * slots_ + page - 1) / page * page;
}

G2BufferSlabs::~G2BufferSlabs() {
    for (std::size_t i = 0; i < count_; ++i) unmapSlab(slabs_[i]);
}

G2BufferSlabs::Slab G2BufferSlabs::mapSlab() const {
    Slab slab;
    void* mapped = ::mmap(nullptr, mapBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return slab;
    slab.base = static_cast<std::uint8_t*>(mapped);
    for (std::uint32_t i = 0; i < slots_; ++i) slab.free[i / 64] |= std::uint64_t{1} << (i % 64);
    poison(slab.base, mapBytes_);
    return slab;
}

void G2BufferSlabs::unmapSlab(const Slab& slab) const {
    unpoison(slab.base, mapBytes_);
    ::munmap(slab.base, mapBytes_);
}

void G2BufferSlabs::eraseSlab(std::size_t index) {
    unmapSlab(slabs_[index]);
    std::copy(slabs_ + index + 1, slabs_ + count_, slabs_ + index);
    --count_;
}

void* G2BufferSlabs::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    Slab* const end = slabs_ + count_;
    Slab* slab = std::find_if(slabs_, end, [this](const Slab& s) { return s.taken < slots_; });
    if (slab == end) {
        if (count_ == kMaxSlabs) return nullptr;
        const Slab fresh = mapSlab();
        if (fresh.base == nullptr) return nullptr;
        slab = std::upper_bound(slabs_, end, fresh.base,
                                [](const std::uint8_t* base, const Slab& s) { return base < s.base; });
        std::copy_backward(slab, end, end + 1);
        *slab = fresh;
        ++count_;
    }
    std::uint32_t word = 0;
    while (slab->free[word] == 0) ++word;
    const std::uint32_t index = word * 64 + static_cast<std::uint32_t>(__builtin_ctzll(slab->free[word]));
    slab->free[word] &= ~(std::uint64_t{1} << (index % 64));
    ++slab->taken;
    std::uint8_t* slot = slab->base + static_cast<std::size_t>(index) * stride_;
    unpoison(slot, slotBytes_);
    return slot;
}

bool G2BufferSlabs::give(void* slot) {
    const auto* at = static_cast<const std::uint8_t*>(slot);
    std::lock_guard<std::mutex> lock(mutex_);
    Slab* const next = std::upper_bound(slabs_, slabs_ + count_, at,
                                        [](const std::uint8_t* a, const Slab& s) { return a < s.base; });
    if (next == slabs_) return false;
    Slab* const slab = next - 1;
    const std::size_t offset = static_cast<std::size_t>(at - slab->base);
    if (offset >= static_cast<std::size_t>(stride_) * slots_ || offset % stride_ != 0) return false;
    const auto index = static_cast<std::uint32_t>(offset / stride_);
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    if ((slab->free[index / 64] & bit) != 0) return true;  // already free: a slot of ours, nothing to do
    slab->free[index / 64] |= bit;
    --slab->taken;
    poison(slot, slotBytes_);
    if (slab->taken == 0) {
        // Keep one empty slab for the next take; a second one goes.
        const bool anotherEmpty =
            std::any_of(slabs_, slabs_ + count_, [&](const Slab& s) { return &s != slab && s.taken == 0; });
        if (anotherEmpty || !keepEmpty_) eraseSlab(static_cast<std::size_t>(slab - slabs_));
    }
    return true;
}

void G2BufferSlabs::releaseEmpty() {
    std::lock_guard<std::mutex> lock(mutex_);
    keepEmpty_ = false;
    for (std::size_t i = count_; i > 0; --i) {
        if (slabs_[i - 1].taken == 0) eraseSlab(i - 1);
    }
}

std::size_t G2BufferSlabs::slabCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

std::size_t G2BufferSlabs::takenCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t taken = 0;
    for (std::size_t i = 0; i < count_; ++i) taken += slabs_[i].taken;
    return taken;
}

G2BufferSlabs* G2BufferSlabs::forSize(std::uint32_t count) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer does not see what the C library unmaps itself (a
    // finished thread's stack), so a slab mapped there could inherit that
    // memory's stale history; its own allocator serves these sizes.
    (void)count;
    return nullptr;
#else
    // A packet's buffer, a send queue's first block, a transfer context's
    // queue: made by the hundred when a manager builds its session pools.
    // Built in place and never destroyed (see the header); what outlives
    // them is only the empty slabs, which the exit below gives back.
    struct Table {
        G2BufferSlabs small{1024, 256};
        G2BufferSlabs packet{10240, 64};
        G2BufferSlabs transfer{102400, 16};
    };
    alignas(Table) static unsigned char storage[sizeof(Table)];
    static Table* const table = new (storage) Table;
    struct AtExit {
        ~AtExit() {
            table->small.releaseEmpty();
            table->packet.releaseEmpty();
            table->transfer.releaseEmpty();
        }
    };
    static const AtExit atExit;
    switch (count) {
        case 1024: return &table->small;
        case 10240: return &table->packet;
        case 102400: return &table->transfer;
        default: return nullptr;
    }
#endif
}

}  // namespace Ovix
