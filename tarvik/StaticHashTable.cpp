#include "tarvik/StaticHashTable.h"

#include <cstdlib>

#include "core/runtime/G2Assert.h"

namespace Ovix {

namespace {

bool isPrime(std::int64_t n) {
    if (n < 2) return false;
    for (std::int64_t d = 2; d * d <= n; ++d) {
        if (n % d == 0) return false;
    }
    return true;
}

}  // namespace

std::int32_t StaticHashTable::tableSizeFor(std::int32_t maxNodes) {
    std::int64_t p = maxNodes < 2 ? 2 : maxNodes;
    while (!isPrime(p)) ++p;
    return static_cast<std::int32_t>(4 * p + 3);
}

StaticHashTable::StaticHashTable(std::int32_t maxNodes)
    : tableSize_(maxNodes > 0 ? tableSizeFor(maxNodes) : 0), maxNodes_(maxNodes) {
    G2ASSERT(maxNodes > 0, "max nodes must greater than 0");
    entries_.resize(static_cast<std::size_t>(tableSize_));
}

StaticHashTable::~StaticHashTable() = default;

std::int32_t StaticHashTable::homeIndex(std::int32_t key) const {
    // The absolute value of the key modulo the size; computed in 64 bits so
    // that the most negative key has one too.
    return static_cast<std::int32_t>(std::llabs(static_cast<long long>(key) % tableSize_));
}

std::int32_t StaticHashTable::find(std::int32_t key) const {
    const std::int32_t home = homeIndex(key);
    std::int32_t i = home;
    do {
        const Entry& e = entries_[static_cast<std::size_t>(i)];
        if (!e.free && e.key == key) return i;
        i = (i + 1) % tableSize_;
    } while (i != home);
    return -1;
}

bool StaticHashTable::lookup(std::int32_t key, std::int32_t& value) const {
    const std::int32_t i = find(key);
    if (i < 0) return false;
    value = entries_[static_cast<std::size_t>(i)].value;
    return true;
}

void StaticHashTable::add(std::int32_t key, std::int32_t value) {
    G2ASSERT(nodeCount_ < maxNodes_, "node count must lesser than max nodes");
    const std::int32_t home = homeIndex(key);
    std::int32_t i = home;
    do {
        Entry& e = entries_[static_cast<std::size_t>(i)];
        if (e.free) {
            e.free = false;
            e.key = key;
            e.value = value;
            ++nodeCount_;
            return;
        }
        i = (i + 1) % tableSize_;
    } while (i != home);
    G2ASSERT(false, "StaticHashTable add failed");
}

void StaticHashTable::remove(std::int32_t key) {
    const std::int32_t i = find(key);
    G2ASSERT(i >= 0, "find index must greater than 0");
    entries_[static_cast<std::size_t>(i)].free = true;
    --nodeCount_;
}

void StaticHashTable::clear() {
    for (Entry& e : entries_) e.free = true;
    nodeCount_ = 0;
}

}  // namespace Ovix
