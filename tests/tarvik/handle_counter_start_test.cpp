// The process-wide handle counter starts at 1000 (a program of its own, so
// that nothing has drawn a handle before).

#include <gtest/gtest.h>

#include "tarvik/CommonFacade.h"

namespace {

TEST(HandleCounterStart, FirstHandleOfTheProcessIs1000) {
    EXPECT_EQ(Ovix::CommonFacade::nextHandleId(), 1000);
    EXPECT_EQ(Ovix::CommonFacade::nextHandleId(), 1001);
}

}  // namespace
