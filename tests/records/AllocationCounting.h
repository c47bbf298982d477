#pragma once
// Lets a test see what a decode allocates: the largest block asked of
// operator new, and how many blocks of at least a given size were asked for
// by any means. Every allocation of the program that includes this header
// passes through its operator new (include it in one file of a program only).
// Under a sanitizer its allocator also reports every malloc here (memory
// streams take their buffers from malloc, not from operator new).
//
// The operators are not inlined: the compiler would pair the malloc and free
// it sees with the new and delete it was asked for.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OVIX_TEST_SEES_MALLOC 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#else
#define OVIX_TEST_SEES_MALLOC 0
#endif

namespace OvixTest::AllocationCounting {

inline std::atomic<bool> counting{false};
inline std::atomic<std::size_t> largest{0};
inline std::atomic<std::size_t> threshold{0};
inline std::atomic<std::size_t> large{0};

inline void countLarge(std::size_t size) {
    if (counting.load(std::memory_order_relaxed) && size >= threshold.load(std::memory_order_relaxed)) {
        large.fetch_add(1, std::memory_order_relaxed);
    }
}

#if OVIX_TEST_SEES_MALLOC
inline void mallocHook(const volatile void*, std::size_t size) { countLarge(size); }
inline void freeHook(const volatile void*) {}
inline const int installed = __sanitizer_install_malloc_and_free_hooks(&mallocHook, &freeHook);
#endif

}  // namespace OvixTest::AllocationCounting

[[gnu::noinline]] void* operator new(std::size_t size) {
    namespace C = OvixTest::AllocationCounting;
    if (C::counting.load(std::memory_order_relaxed)) {
        std::size_t seen = C::largest.load(std::memory_order_relaxed);
        while (size > seen && !C::largest.compare_exchange_weak(seen, size)) {
        }
        // Under a sanitizer the malloc below is counted.
        if (!OVIX_TEST_SEES_MALLOC) C::countLarge(size);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace OvixTest {

// Whether allocationsOfAtLeast also sees what malloc hands out.
constexpr bool kCountsMalloc = OVIX_TEST_SEES_MALLOC != 0;

// The largest single block asked of operator new while fn runs.
inline std::size_t largestAllocation(const std::function<void()>& fn) {
    namespace C = AllocationCounting;
    C::largest = 0;
    C::threshold = static_cast<std::size_t>(-1);
    C::counting = true;
    fn();
    C::counting = false;
    return C::largest;
}

// How many blocks of at least bytes were allocated while fn runs (through
// operator new, and through malloc when kCountsMalloc).
inline std::size_t allocationsOfAtLeast(std::size_t bytes, const std::function<void()>& fn) {
    namespace C = AllocationCounting;
    C::large = 0;
    C::threshold = bytes;
    C::counting = true;
    fn();
    C::counting = false;
    return C::large;
}

}  // namespace OvixTest
