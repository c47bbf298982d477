#pragma once
// An ordered map from an 8-bit type (or kind) to a value object, as the
// service's records carry address and port tables. It is a G2Object so that a
// record can hold it as a nested value (compared and printed like one); its
// archive form is the owning record's (a key array and a value list).

#include <cstdint>
#include <map>

#include "core/object/G2Object.h"
#include "core/text/G2String.h"

namespace Ovix {

template <class V>
class G2QivTagMap : public G2Object, public std::map<std::uint8_t, V> {
public:
    using Map = std::map<std::uint8_t, V>;

    G2QivTagMap() = default;
    G2QivTagMap(std::initializer_list<typename Map::value_type> entries) : Map(entries) {}
    G2QivTagMap(const G2QivTagMap& other) = default;
    G2QivTagMap& operator=(const G2QivTagMap& other) = default;
    ~G2QivTagMap() override = default;

    const Map& entries() const { return *this; }

    // "{type: value, ...}" with each value's text form.
    G2String toString() const override {
        G2String text(u"{");
        bool first = true;
        for (const auto& [type, value] : entries()) {
            if (!first) text += u", ";
            first = false;
            text.appendFormat(u"%u: %@", static_cast<unsigned>(type), value);
        }
        text += u'}';
        return text;
    }

    friend bool operator==(const G2QivTagMap& a, const G2QivTagMap& b) { return a.entries() == b.entries(); }
};

}  // namespace Ovix
