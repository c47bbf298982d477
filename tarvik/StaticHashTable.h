#pragma once
// A fixed-size open-addressing hash table from i32 keys to i32 values that
// allocates nothing after construction. Its size is 4p + 3 for the smallest
// prime p not below the node limit, so it is always less than a quarter full.
// It holds no lock: its owner serialises every call.

#include <cstdint>
#include <vector>

namespace Ovix {

class StaticHashTable {
public:
    // maxNodes above 0 (checked by assertion).
    explicit StaticHashTable(std::int32_t maxNodes);
    ~StaticHashTable();
    StaticHashTable(const StaticHashTable&) = delete;
    StaticHashTable& operator=(const StaticHashTable&) = delete;

    // Index of the entry in use holding key, or -1.
    std::int32_t find(std::int32_t key) const;
    // False (value untouched) when key is absent.
    bool lookup(std::int32_t key, std::int32_t& value) const;
    // Adds an entry; the caller never adds a key twice and never more than
    // maxNodes entries (checked by assertion).
    void add(std::int32_t key, std::int32_t value);
    // Removes the entry of key, which must be present (checked by assertion).
    void remove(std::int32_t key);
    void clear();

    std::int32_t tableSize() const { return tableSize_; }
    std::int32_t maxNodes() const { return maxNodes_; }
    std::int32_t nodeCount() const { return nodeCount_; }

    // 4p + 3, p the smallest prime not below maxNodes (1 is not prime).
    static std::int32_t tableSizeFor(std::int32_t maxNodes);

private:
    struct Entry {
        bool free = true;
        std::int32_t key = 0;
        std::int32_t value = 0;
    };

    std::int32_t homeIndex(std::int32_t key) const;

    std::int32_t tableSize_;
    std::int32_t maxNodes_;
    std::int32_t nodeCount_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace Ovix
