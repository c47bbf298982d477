#include "tarvik/G2LoginAuthorities.h"

#include "core/record/G2RecordFields.h"
#include "core/runtime/G2Assert.h"

namespace Ovix {

G2LoginAuthorities::G2LoginAuthorities() = default;

G2LoginAuthorities::~G2LoginAuthorities() = default;

const G2RecordLayout& G2LoginAuthorities::recordLayout() {
    using C = G2LoginAuthorities;
    using namespace G2RecordKit;
    static constexpr G2RecordField kFields[] = {
        numbers<&C::authorities>(1).elementsAs(G2Archive::INT32).reset(),
        boolean<&C::extraFlag>(2).keep(),
    };
    static constexpr G2RecordLayout kLayout = levelOf(u"G2LoginAuthorities", kFields);
    return kLayout;
}

void G2LoginAuthorities::write(G2Archive& archive) const { G2RecordKit::write(archive, *this, recordLayout()); }

void G2LoginAuthorities::read(G2Archive& archive) { G2RecordKit::read(archive, *this, recordLayout()); }

std::unique_ptr<G2Object> G2LoginAuthorities::clone() const { return std::make_unique<G2LoginAuthorities>(*this); }

void G2LoginAuthorities::clear() {
    authorities.clear();
    extraFlag = false;
}

void G2LoginAuthorities::addLegacyAuthority(std::uint32_t authority) {
    const bool oneBit = authority != 0 && (authority & (authority - 1)) == 0;
    if (!oneBit) {
        G2ASSERT(false, "Inappropriate authority type. Should be legacy authority.");
        return;
    }
    authorities.insert(authority);
}

void G2LoginAuthorities::addLegacyAuthorities(std::uint32_t mask) {
    for (std::uint32_t i = 0; i < 32; ++i) {
        if ((mask & (1u << i)) != 0) authorities.insert(1u << i);
    }
}

}  // namespace Ovix
