// The simulated recorder's received files: each connection sees only its
// own, they go with it, and all of them together stay within a total.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FileTransfers.h"

namespace {

using Ovix::G2String;
using Ovix::Sim::FileTransfers;

TEST(SimRecorderTransfers, AConnectionSeesOnlyItsOwnFilesAndTheyGoWithIt) {
    FileTransfers transfers;
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    const G2String name(u"notes.txt");
    ASSERT_EQ(transfers.piece(1, name, 0, bytes.data(), bytes.size(), true), FileTransfers::kTaken);
    EXPECT_EQ(transfers.file(1, name), bytes);
    EXPECT_FALSE(transfers.file(2, name).has_value());
    // Another connection's file of the same name is its own.
    const std::vector<std::uint8_t> other = {9};
    ASSERT_EQ(transfers.piece(2, name, 0, other.data(), other.size(), true), FileTransfers::kTaken);
    EXPECT_EQ(transfers.file(1, name), bytes);
    EXPECT_EQ(transfers.file(2, name), other);
    EXPECT_EQ(transfers.totalBytes(), 4u);
    transfers.forget(1);
    EXPECT_FALSE(transfers.file(1, name).has_value());
    EXPECT_EQ(transfers.totalBytes(), 1u);
}

TEST(SimRecorderTransfers, PiecesPastTheTotalAreRefusedAndFreeWhatTheyHeld) {
    FileTransfers transfers(10);
    const std::vector<std::uint8_t> six(6, 0x55);
    ASSERT_EQ(transfers.piece(1, G2String(u"a"), 0, six.data(), six.size(), true), FileTransfers::kTaken);
    // A second connection's upload would pass the total: refused, and its
    // half-sent file is dropped.
    ASSERT_EQ(transfers.piece(2, G2String(u"b"), 0, six.data(), 3, false), FileTransfers::kTaken);
    EXPECT_EQ(transfers.piece(2, G2String(u"b"), 3, six.data(), 3, true), FileTransfers::kRefused);
    EXPECT_FALSE(transfers.file(2, G2String(u"b")).has_value());
    EXPECT_EQ(transfers.totalBytes(), 6u);
    // Sending a file again replaces it: its old bytes no longer count.
    ASSERT_EQ(transfers.piece(1, G2String(u"a"), 0, six.data(), 4, true), FileTransfers::kTaken);
    EXPECT_EQ(transfers.totalBytes(), 4u);
    // Room again once the first connection goes.
    transfers.forget(1);
    EXPECT_EQ(transfers.piece(2, G2String(u"b"), 0, six.data(), six.size(), true), FileTransfers::kTaken);
    EXPECT_EQ(transfers.totalBytes(), 6u);
}

}  // namespace
