#pragma once
// Random bytes from the operating system's cryptographic source.

#include <cstddef>

namespace Ovix::Platform {

// Fills count bytes. Raises std::system_error ("getrandom") when the system
// gives none.
void randomBytes(void* out, std::size_t count);

}  // namespace Ovix::Platform
