// The schedule of what is asked until done: the growing pause, what is due when, and the status line.
#include <gtest/gtest.h>

#include "gui/desktop/repairs.hpp"

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;
using TimePoint = RepairSchedule::TimePoint;

// Drives a repair schedule with time points made up by the tests, so pauses of many seconds are
// checked without waiting. A repair is added, handed out by take_due, then either reported with
// failed, which plans its next attempt, or dropped with finish. The status line is built from the
// same schedule and names only repairs that have failed and are still held.
const TimePoint start{std::chrono::hours(1)};

// The pause doubles from 1 s, so failure n waits 2^(n-1) s until the fifth reaches 16 s. The
// counts 40 and SIZE_MAX stand for a server that stays away: doubling without a limit would
// overflow there.
TEST(RepairPause, GrowsToItsLongestAndStaysThere) {
    const struct {
        std::size_t failures;
        std::chrono::seconds pause;
    } cases[] = {{1, 1s}, {2, 2s}, {3, 4s}, {4, 8s}, {5, 16s}, {6, 16s}, {40, 16s}, {SIZE_MAX, 16s}};
    for (const auto& c : cases) EXPECT_EQ(repair_pause(c.failures), c.pause) << c.failures << " failures";
}

TEST(RepairSchedule, TheFirstAttemptIsDueAtOnceAndOnlyOnce) {
    RepairSchedule schedule;
    const RepairId leave = schedule.add("leaving the voice channel", start);
    EXPECT_EQ(schedule.next_due(), start);
    EXPECT_EQ(schedule.take_due(start), std::vector<RepairId>{leave});
    // On its way: not due again, whatever the time, until its answer is judged.
    EXPECT_TRUE(schedule.take_due(start + 1h).empty());
    EXPECT_EQ(schedule.next_due(), std::nullopt);
    EXPECT_EQ(repair_status_line(schedule), std::nullopt) << "nothing has failed yet";
    schedule.finish(leave);
    EXPECT_TRUE(schedule.empty());
}

// Each failure, answered at `failed_at`, makes the next attempt due after the pause for its count.
TEST(RepairSchedule, AFailingRepairIsAskedAgainAfterAGrowingPause) {
    RepairSchedule schedule;
    const RepairId ending = schedule.add("ending your screen share", start);
    TimePoint now = start;
    for (const auto expected : {1s, 2s, 4s, 8s, 16s, 16s, 16s}) {
        ASSERT_EQ(schedule.take_due(now), std::vector<RepairId>{ending});
        now += 300ms;   // the attempt's own time
        schedule.failed(ending, now);
        // The pause runs from the answer, not from the attempt's start: the first attempt goes at
        // start, fails at start + 300 ms and is due again at start + 1.3 s.
        EXPECT_EQ(schedule.next_due(), now + expected);
        EXPECT_TRUE(schedule.take_due(now + expected - 1ms).empty()) << "due before its pause";
        now += expected;
    }
    EXPECT_EQ(repair_status_line(schedule), "Asking the server again: ending your screen share");
    schedule.finish(ending);
    EXPECT_EQ(repair_status_line(schedule), std::nullopt);
}

TEST(RepairSchedule, RepairsAreScheduledApartAndSaidOnceEach) {
    RepairSchedule schedule;
    const RepairId first = schedule.add("leaving the voice channel", start);
    const RepairId second = schedule.add("ending remote control", start);
    const RepairId third = schedule.add("leaving the voice channel", start + 5s);
    EXPECT_EQ(schedule.take_due(start), (std::vector<RepairId>{first, second}));
    schedule.failed(first, start);
    schedule.failed(second, start);
    schedule.failed(second, start);   // answered twice: its pause is the second one's
    // first has failed once and waits 1 s, second counts two failures and waits 2 s, so the
    // earliest due is first's.
    EXPECT_EQ(schedule.next_due(), start + 1s);
    EXPECT_EQ(schedule.take_due(start + 1s), std::vector<RepairId>{first});
    EXPECT_EQ(schedule.take_due(start + 2s), std::vector<RepairId>{second});
    EXPECT_EQ(schedule.take_due(start + 5s), std::vector<RepairId>{third});
    schedule.failed(third, start + 5s);
    // first and third share their words, which are said once, at the place of the repair added
    // first.
    EXPECT_EQ(repair_status_line(schedule), "Asking the server again: leaving the voice channel, ending remote control");
    schedule.finish(first);
    schedule.finish(second);
    // The words outlive first because third, with the same words, is still failing.
    EXPECT_EQ(repair_status_line(schedule), "Asking the server again: leaving the voice channel");
    EXPECT_TRUE(schedule.holds(third));
    EXPECT_FALSE(schedule.holds(first));
}

TEST(RepairSchedule, AnAnswerForARepairNoLongerHeldChangesNothing) {
    RepairSchedule schedule;
    const RepairId gone = schedule.add("leaving the voice channel", start);
    schedule.finish(gone);
    // A failure that comes late must not put a finished repair back, or it would be asked for
    // ever.
    schedule.failed(gone, start);
    EXPECT_TRUE(schedule.empty());
    EXPECT_EQ(schedule.next_due(), std::nullopt);
}

}  // namespace
}  // namespace kestrion::gui
