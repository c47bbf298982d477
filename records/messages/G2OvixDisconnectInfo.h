#pragma once
// A device's statement of why it refuses or ends a session: a reason in the
// numbering of the session's close reasons (0 = none), a time, a further
// value, texts and bytes carried as they are.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/object/G2Object.h"
#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "core/time/G2Time.h"

namespace Ovix {

class G2OvixDisconnectInfo : public G2Object {
public:
    G2OvixDisconnectInfo();
    G2OvixDisconnectInfo(const G2OvixDisconnectInfo& other) = default;
    // Copies every field.
    G2OvixDisconnectInfo& operator=(const G2OvixDisconnectInfo& other) = default;
    ~G2OvixDisconnectInfo() override;

    // Archive: 1 INT32 reason, 2 the time (nested), 3 UINT32 auxValue, 4 the
    // texts as an object list (only when there are any), 6 UINT8 array of
    // the bytes (only when there are any). Reading: absent tags 1 to 3 leave
    // their fields; both lists are emptied first and refilled when present.
    static const G2RecordLayout& recordLayout();
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    std::unique_ptr<G2Object> clone() const override;

    // Reason 0, the invalid time, auxValue 0, no texts; the bytes stay.
    void clear();

    friend bool operator==(const G2OvixDisconnectInfo& a, const G2OvixDisconnectInfo& b);

    std::int32_t reason = 0;
    G2Time time;
    std::uint32_t auxValue = 0;
    std::vector<G2String> texts;
    std::vector<std::uint8_t> extraBytes;
};

}  // namespace Ovix
