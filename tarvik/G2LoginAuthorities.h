#pragma once
// The rights a login reply grants: a set of authority identifiers and a flag.

#include <cstdint>
#include <memory>
#include <set>

#include "core/object/G2Object.h"
#include "core/record/G2Record.h"

namespace Ovix {

class G2LoginAuthorities : public G2Object {
public:
    G2LoginAuthorities();
    G2LoginAuthorities(const G2LoginAuthorities& other) = default;
    G2LoginAuthorities& operator=(const G2LoginAuthorities& other) = default;
    ~G2LoginAuthorities() override;

    // Archive: 1 INT32 array of the identifiers in ascending order (only when
    // there are any), 2 BOOL extraFlag (always). Reading empties the set
    // first; an absent item 2 leaves the flag.
    static const G2RecordLayout& recordLayout();
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    std::unique_ptr<G2Object> clone() const override;

    // The same identifiers (the flag is not compared).
    bool equals(const G2LoginAuthorities& other) const { return authorities == other.authorities; }
    bool notEquals(const G2LoginAuthorities& other) const { return !equals(other); }
    friend bool operator==(const G2LoginAuthorities& a, const G2LoginAuthorities& b) { return a.equals(b); }

    // Empty set, flag false.
    void clear();
    // authority must have exactly one bit set (checked by assertion).
    void addLegacyAuthority(std::uint32_t authority);
    // 1 << i for every bit i set in mask.
    void addLegacyAuthorities(std::uint32_t mask);

    std::set<std::uint32_t> authorities;
    bool extraFlag = false;
};

}  // namespace Ovix
