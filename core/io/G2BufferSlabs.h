#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Ovix {

// Equal buffers cut from anonymous mappings ("slabs"), with their
// bookkeeping kept apart from them. Taking a slot writes nothing into it, so
// buffers that are made ahead and wait unused (the packets of a pool of idle
// sessions) cost address space, not memory: a page is first touched when
// its buffer is written. The general allocator writes a header beside every
// block it hands out, which touches a fresh page for each large block.
//
// A slab that empties is given back to the system, except one kept for the
// next take, so a buffer made and released again and again does not map and
// unmap each time. The bookkeeping is a fixed table (no heap): past
// kMaxSlabs slabs take gives nullptr and the caller uses the general
// allocator.
class G2BufferSlabs {
public:
    // slotsPerSlab: 1 to 256.
    G2BufferSlabs(std::uint32_t slotBytes, std::uint32_t slotsPerSlab);
    // Unmaps every slab, taken slots included.
    ~G2BufferSlabs();
    G2BufferSlabs(const G2BufferSlabs&) = delete;
    G2BufferSlabs& operator=(const G2BufferSlabs&) = delete;

    static constexpr std::size_t kMaxSlabs = 128;

    // A slot of slotBytes bytes, aligned to 16; nullptr when no mapping
    // could be made or the table is full.
    void* take();
    // Gives back a slot that take returned; false, with nothing done, for
    // any other address.
    bool give(void* slot);

    std::uint32_t slotBytes() const { return slotBytes_; }
    std::size_t slabCount() const;
    std::size_t takenCount() const;

    // Unmaps the empty slabs; from now on a slab that empties goes at once.
    void releaseEmpty();

    // The process's slabs for buffers of exactly count bytes (the sizes
    // that packets, send queues and transfer contexts are built with), or
    // nullptr for any other count. They are never destroyed, so a buffer
    // released during the program's (or its module's) exit still finds
    // them; their empty slabs are unmapped at that exit.
    static G2BufferSlabs* forSize(std::uint32_t count);

private:
    struct Slab {
        std::uint8_t* base = nullptr;
        std::uint32_t taken = 0;
        std::uint64_t free[4] = {};  // one bit per slot, set while free
    };

    Slab mapSlab() const;
    void unmapSlab(const Slab& slab) const;
    void eraseSlab(std::size_t index);

    std::uint32_t slotBytes_;
    std::uint32_t stride_;  // slot bytes, and under the address sanitizer a guard after each
    std::uint32_t slots_;
    std::size_t mapBytes_;
    mutable std::mutex mutex_;
    bool keepEmpty_ = true;
    std::size_t count_ = 0;
    Slab slabs_[kMaxSlabs];  // the first count_, ordered by base address
};

}  // namespace Ovix
