// The server's stamping clock as the answers to the user's posts tell it: the estimate moving on with
// the local steady clock, and only ever erring early: the smallest offset any answer told.
#include <gtest/gtest.h>

#include "gui/desktop/outbox/server_clock.hpp"

namespace kestrion::gui::test {
namespace {

using namespace std::chrono_literals;

TEST(ServerClock, GoesOnWithTheLocalClockFromTheEarliestAnswerTold) {
    ServerClock clock;
    const auto at = std::chrono::steady_clock::time_point(100s);
    EXPECT_FALSE(clock.at(at)) << "no post answered yet";
    clock.saw_stamp(784111777, at);
    EXPECT_EQ(clock.at(at), 784111777);
    EXPECT_EQ(clock.at(at + 999ms), 784111777);
    EXPECT_EQ(clock.at(at + 61s), 784111838);
    // A clock set back, or an earlier node: followed.
    clock.saw_stamp(784111000, at + 3s);
    EXPECT_EQ(clock.at(at + 4s), 784111001);
    // A node an hour ahead: the estimate stays early.
    clock.saw_stamp(784111000 + 3600, at + 5s);
    EXPECT_EQ(clock.at(at + 5s), 784111002);
    clock.saw_stamp(0, at);
    EXPECT_EQ(clock.at(at - 500ms), -1) << "rounded down before 1970 too";
}

}  // namespace
}  // namespace kestrion::gui::test
