// Includes core/crypto/G2Uuid.h alone: an identifier's text needs no other
// header.
#include <string>

#include "core/crypto/G2Uuid.h"

std::string text(const Ovix::G2Uuid& uuid) {
    return uuid.toString().toNarrow();
}
