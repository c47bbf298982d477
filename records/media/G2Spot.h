#pragma once
// A position in a device's recorded data (G2Spot) and a range of recorded
// data between two positions (G2Scope).

#include <cstdint>

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"

namespace Ovix {

class G2Spot : public G2Record<G2Spot> {
public:
    static constexpr std::uint32_t kNoId = 0xFFFFFFFFu;

    static const G2RecordLayout& recordLayout();

    // An id other than kNoId and a valid time.
    bool isValid() const;
    // No id and the invalid time; the sequence stays.
    void clear();

    // 1 when the first spot lies before the second, -1 when after, 0 when
    // they are equal: by id, then by the packed time, then by sequence
    // (compareSequence). Callers test the result against 0; the sequence
    // order wraps around, so this is no ordering to sort by.
    static int compare(const G2Spot& first, const G2Spot& second);
    // 1 when sequence first comes before second, -1 when after, 0 when equal;
    // 0 comes before and 0xFFFFFFFF after everything, the rest wraps around
    // (0xFFFFFFFE before 1; of two values half the range apart the smaller
    // comes first).
    static int compareSequence(std::uint32_t first, std::uint32_t second);

    // "(id) time sequence"
    G2String toString() const override;

    std::uint32_t id = kNoId;
    G2Time time;
    std::uint32_t sequence = 0;
};

class G2Scope : public G2Record<G2Scope> {
public:
    static const G2RecordLayout& recordLayout();

    // Clears both spots.
    void clear();

    // "begin ~ end"
    G2String toString() const override;

    G2Spot begin;
    G2Spot end;
};

}  // namespace Ovix
