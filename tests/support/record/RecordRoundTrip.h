#pragma once
// A table row of the round-trip check that record tests run over every class
// of a family:
//   const RoundTrip cases[] = {roundTrip<G2Log>("G2Log"), ...};
//   for (const RoundTrip& c : cases) { SCOPED_TRACE(c.name); c.check(); }

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/io/G2Stream.h"
#include "core/record/G2Record.h"
#include "support/record/RecordTesting.h"

namespace OvixTest {

struct RoundTrip {
    const char* name;
    std::function<void()> check;
};

// A record with every field away from its default (then changed by prepare,
// where the class needs a value the dirty one lacks) goes through the archive
// (and the raw form, big-endian, where the class has one) into a fresh record
// and comes back equal; its clone is a record of the same class, equal to it.
template <class T>
RoundTrip roundTrip(const char* name, void (*prepare)(T&) = nullptr) {
    return {name, [prepare] {
                T sent = dirty<T>(3);
                if (prepare != nullptr) prepare(sent);
                ASSERT_FALSE(sent == T()) << describe(sent, T::recordLayout());
                T back;
                readArchive(archiveOf(sent), back);
                EXPECT_TRUE(back == sent) << describe(back, T::recordLayout()) << "\n"
                                          << describe(sent, T::recordLayout());
                if ((T::recordLayout().flags & Ovix::G2RecordLayout::kNoRawForm) == 0) {
                    T rawBack;
                    readRaw(rawOf(sent, Ovix::G2Stream::kBigEndian), rawBack, Ovix::G2Stream::kBigEndian);
                    EXPECT_TRUE(rawBack == sent) << describe(rawBack, T::recordLayout());
                } else {
                    EXPECT_TRUE(rawOf(sent).empty());
                }
                std::unique_ptr<Ovix::G2Object> copy = sent.clone();
                const T* same = dynamic_cast<const T*>(copy.get());
                ASSERT_NE(same, nullptr);
                EXPECT_TRUE(*same == sent);
            }};
}

}  // namespace OvixTest
