// The pending-job counter, error values and the repaint request of the result loop.

#include <chrono>
#include <limits>
#include <thread>

#include "desktop_fixture.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui::test {
namespace {

using PollCounter = DesktopTest;

// Feeds job results to the desktop and checks the count of pending jobs, the status line and the
// repaint requests that follow. Values arrive through deliver or straight through result_sender,
// and poll applies them. Most tests set pending_jobs by hand, so no real job has to run; those
// that call task do start one, and use poll_until_idle where they need its answer applied. A
// failure also ends the page loads it names, which page_started had marked as on their way.
TEST_F(PollCounter, EachValueLowersTheCounterOnceExceptTheLongPollAnswers) {
    struct Case {
        const char* name;
        std::size_t before;
        ResultData value;
        std::size_t after;
    };
    // The count is unsigned, so lowering it at zero has to stop there instead of wrapping to the
    // maximum. The two long-poll answers, LiveMessages and WatchFailed, leave it alone because the
    // poll was not counted as a pending job.
    const Case cases[] = {
        {"notice at zero stays at zero", 0, ResultData::Notice{""}, 0},
        {"notice lowers", 3, ResultData::Notice{""}, 2},
        {"no update lowers", 1, ResultData::NoUpdate{}, 0},
        {"live servers from the watcher lower it too", 2, ResultData::LiveServers{{}}, 1},
        {"live messages leave it", 2, ResultData::LiveMessages{{}, 99, id(1), std::nullopt}, 2},
        {"watch failed leaves it", 2, ResultData::WatchFailed{"gone", 99}, 2},
        {"at the maximum", std::numeric_limits<std::size_t>::max(), ResultData::NoUpdate{},
         std::numeric_limits<std::size_t>::max() - 1},
    };
    for (const auto& entry : cases) {
        desktop->pending_jobs = entry.before;
        deliver(entry.value);
        EXPECT_EQ(desktop->pending_jobs, entry.after) << entry.name;
    }
}

TEST_F(PollCounter, AnErrorShowsOnlyItsOutermostMessageAndEndsOnlyThePageItWasFor) {
    // A page request names its screen and the message that the older page should come before.
    const PageRequest older{Screen::Channel(id(1)), id(5)};
    desktop->screen = Screen::Channel(id(1));
    desktop->pending_jobs = 0;
    desktop->page_started(older);
    EXPECT_TRUE(desktop->loading_older);
    // The chain runs from the outermost message to the root cause. This error names no pages, so
    // it cannot end the load started above.
    desktop->result_sender.send(JobError{{"server returned 500 Internal Server Error: boom", "cause", "root"}});
    desktop->poll();
    EXPECT_EQ(desktop->pending_jobs, 0u);
    EXPECT_TRUE(desktop->loading_older) << "another job's failure: the page is still on its way";
    EXPECT_EQ(desktop->status, "server returned 500 Internal Server Error: boom");

    // With the page named, the same kind of error clears both the loading flag and the page's
    // in-flight mark. The text goes to the status line unchanged, trailing colon and space
    // included.
    desktop->result_sender.send(JobError{.chain = {"server returned 502 Bad Gateway: "}, .pages = {older}});
    desktop->poll();
    EXPECT_FALSE(desktop->loading_older);
    EXPECT_FALSE(desktop->page_in_flight(older));
    EXPECT_EQ(desktop->status, "server returned 502 Bad Gateway: ");
}

// A job cut short on purpose (an older page of a screen left behind, giving way to a page still wanted)
// ends what it was loading as any failure does, without a word: the user never asked for it to stop.
TEST_F(PollCounter, AJobCutShortEndsItsPageAndLeavesTheStatusLine) {
    const PageRequest older{Screen::Channel(id(1)), id(5)};
    desktop->screen = Screen::Channel(id(1));
    desktop->pending_jobs = 1;
    desktop->page_started(older);
    desktop->status = "Connected to Lab";
    // Silence concerns the status line only: the count still drops from 1 to 0 and the named page
    // still ends.
    desktop->result_sender.send(JobError{.chain = {}, .silent = true, .pages = {older}});
    desktop->poll();
    EXPECT_EQ(desktop->pending_jobs, 0u);
    EXPECT_FALSE(desktop->loading_older) << "the older page that gave way is loading no more";
    EXPECT_EQ(desktop->status, "Connected to Lab");
}

// Pages read in the background, and pages of a screen the user has left, fail without a word.
TEST_F(PollCounter, APageFailureSpeaksOnlyForTheScreenShown) {
    struct Case {
        const char* name;
        PageRequest page;
        std::optional<Screen> served;
        bool shown;
    };
    // A failure is shown when its page is for the open channel 1 and was not read in the
    // background, which the third field of the request marks. Only the first case meets both
    // conditions.
    const Case cases[] = {
        {"the first page of the channel shown", {Screen::Channel(id(1)), std::nullopt}, Screen::Channel(id(1)), true},
        {"a page of a channel left", {Screen::Channel(id(2)), std::nullopt}, Screen::Channel(id(2)), false},
        {"the background page of the channel shown", {Screen::Channel(id(1)), std::nullopt, true},
         Screen::Channel(id(1)), false},
        {"a background page of another channel", {Screen::Channel(id(2)), std::nullopt, true}, Screen::Channel(id(2)),
         false},
    };
    for (const auto& entry : cases) {
        desktop->screen = Screen::Channel(id(1));
        // Without this the first case's message would still be there and make the later ones look
        // shown.
        desktop->status.reset();
        desktop->page_started(entry.page);
        desktop->result_sender.send(JobError{.chain = {"request timed out"}, .pages = {entry.page}, .served = entry.served});
        desktop->poll();
        EXPECT_EQ(desktop->status.has_value(), entry.shown) << entry.name;
        // The page ends whether or not its failure was shown, or it would count as in flight and
        // could stand in the way of a new request.
        EXPECT_FALSE(desktop->page_in_flight(entry.page)) << entry.name;
    }
}

TEST_F(PollCounter, AFailingJobBodySendsItsOutermostMessage) {
    // The return type has to be written out, since both paths throw and there is no return
    // statement to deduce it from.
    desktop->task([](const kestrion::api::HttpClient&, const SigningKey&, const std::string&) -> ResultData {
        try {
            throw Error("connection refused");
        } catch (...) {
            // The context becomes the outer message, so the status line shows it and not
            // "connection refused".
            throw_with_context("could not load the channel");
        }
    });
    // Starting the job raises the count at once, and only a poll lowers it, so this holds even if
    // the job has already finished.
    EXPECT_EQ(desktop->pending_jobs, 1u);
    poll_until_idle();
    EXPECT_EQ(desktop->status, "could not load the channel");
}

TEST_F(PollCounter, StartingAJobAtTheMaximumLeavesTheCounterThere) {
    // One more would wrap the unsigned count to zero, and the desktop would seem idle with jobs
    // still running.
    desktop->pending_jobs = std::numeric_limits<std::size_t>::max();
    desktop->task([](const kestrion::api::HttpClient&, const SigningKey&, const std::string&) -> ResultData {
        return ResultData::Notice{""};
    });
    EXPECT_EQ(desktop->pending_jobs, std::numeric_limits<std::size_t>::max());
}

// Jobs that hang must not keep the loop drawing: a finished job wakes it anyway.
TEST_F(PollCounter, AsksForARepaintInASecondOnlyWhileJobsArePending) {
    desktop->poll();
    EXPECT_TRUE(world.gui->delayed_repaints().empty());
    EXPECT_EQ(world.gui->repaints(), 0);

    desktop->pending_jobs = 1;
    desktop->poll();
    // Exactly one request, for 1000ms, came from the second poll, and the idle poll before it
    // added none.
    EXPECT_EQ(world.gui->delayed_repaints(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)});
}

TEST_F(PollCounter, AFinishedJobWakesTheLoopWithoutAPoll) {
    desktop->task([](const kestrion::api::HttpClient&, const SigningKey&, const std::string&) -> ResultData {
        return ResultData::Notice{""};
    });
    // Real time is measured here, because the job runs by itself while this thread sleeps.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // No poll happens in this loop, so a repaint can only have been asked for by the job's answer
    // itself.
    while (world.gui->repaints() == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the job's answer never asked for a frame";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The answer is still queued at this point and is taken before the test ends.
    poll_until_idle();
}

TEST_F(PollCounter, EveryQueuedValueIsAppliedInOneCall) {
    desktop->pending_jobs = 5;
    for (int index = 0; index < 5; ++index) desktop->result_sender.send(ResultData::Notice{""});
    // One call empties the queue, taking the count from 5 to 0 without waiting for another frame.
    desktop->poll();
    EXPECT_EQ(desktop->pending_jobs, 0u);
}

TEST_F(PollCounter, ASendAfterTheDesktopHasGoneIsDropped) {
    // The copy is needed because the desktop's own sender goes away with the desktop. A job still
    // running at shutdown is in the same position, and a false return tells it that nobody took
    // the value.
    ResultSender sender = desktop->result_sender;
    desktop.reset();
    EXPECT_FALSE(sender.send(ResultData::NoUpdate{}));
}

}  // namespace
}  // namespace kestrion::gui::test
