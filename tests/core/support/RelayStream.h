#pragma once
// The archive tests' two stream kinds: a plain memory stream, and a memory
// stream of another class, through which the archive takes its virtual
// operations instead of the plain stream's buffer. The parameterised
// fixtures run every test on both.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/io/G2Stream.h"

namespace OvixTest {

class RelayStream : public Ovix::G2MemoryStream {
public:
    using Ovix::G2MemoryStream::G2MemoryStream;
};

// A growable stream of size bytes (0: the default stream), relayed or plain.
inline std::unique_ptr<Ovix::G2MemoryStream> makeStream(bool relay, std::uint32_t size) {
    if (relay) return size ? std::make_unique<RelayStream>(size, true) : std::make_unique<RelayStream>();
    return size ? std::make_unique<Ovix::G2MemoryStream>(size, true) : std::make_unique<Ovix::G2MemoryStream>();
}

// The test-name suffix of the stream kind.
inline std::string streamKindName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "RelayStream" : "MemoryStream";
}

}  // namespace OvixTest
