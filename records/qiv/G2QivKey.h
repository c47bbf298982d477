#pragma once
// The identifier under which a device is known to the remote connection
// service.

#include <cstdint>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2QivKey : public G2Record<G2QivKey> {
public:
    static constexpr std::uint32_t kVersion = 256;

    // Version 256, empty key.
    G2QivKey() = default;
    explicit G2QivKey(const G2String& key) : key(key) {}
    G2QivKey(const G2QivKey& other) = default;
    G2QivKey& operator=(const G2QivKey& other) = default;

    static const G2RecordLayout& recordLayout();

    // Orders by the key texts as sequences of 16-bit code units (a proper
    // prefix is smaller); the version takes no part.
    friend bool operator<(const G2QivKey& a, const G2QivKey& b) { return a.key.str() < b.key.str(); }

    std::uint32_t version = kVersion;
    G2String key;
};

}  // namespace Ovix
