// The close request: hidden to the tray, or closed; a close waits, saying so, for the user's messages
// on their way, until they have gone, the bound has passed or the user asks again.
#include <chrono>

#include "desktop_fixture.hpp"
#include "gui/desktop/frame_steps.hpp"

namespace kestrion::gui::test {
namespace {

using namespace std::chrono_literals;
using Command = ViewportCommand;

constexpr auto bound = 5s;

class Closing : public DesktopTest {
protected:
    void SetUp() override {
        world.with_tray = false;
        auto services = world.services();
        services.job_stop_grace = bound;
        desktop = std::make_unique<Desktop>(silent.url(), SigningKey::generate(), services);
        wait_for_restore(*desktop);
        world.settle_audio_listing(*desktop);
    }
    std::uint64_t on_its_way(const std::string& text) {
        return desktop->outbox.add({.screen = Screen::Channel(id(1)), .text = text}).number;
    }
    // One frame's close step; gives the window commands it sent.
    std::vector<Command> frame(bool close_requested) {
        world.gui->clear();
        handle_close_request(*desktop, close_requested);
        return world.gui->commands();
    }
};

TEST_F(Closing, WithATrayTheWindowHidesAndTheApplicationStays) {
    world.with_tray = true;
    desktop = std::make_unique<Desktop>(silent.url(), SigningKey::generate(), world.services());
    ASSERT_TRUE(desktop->tray);
    EXPECT_EQ(frame(true), (std::vector<Command>{Command::cancel_close, Command::hide}));
    EXPECT_EQ(desktop->status, "Kestrion is still running in the system tray");
    EXPECT_FALSE(desktop->quitting);
    EXPECT_FALSE(desktop->closing_since);
}

TEST_F(Closing, WithNothingOnItsWayTheCloseGoesThroughAtOnce) {
    on_its_way("went");
    desktop->outbox.remove(desktop->outbox.messages().front().number);
    EXPECT_EQ(frame(true), std::vector<Command>{}) << "the close request stands";
    EXPECT_TRUE(desktop->quitting);
    EXPECT_TRUE(desktop->closing_since);
}

TEST_F(Closing, TheWindowWaitsForMessagesOnTheirWayUntilTheyHaveGone) {
    const std::uint64_t first = on_its_way("one");
    on_its_way("two");
    EXPECT_EQ(frame(true), (std::vector<Command>{Command::cancel_close, Command::show}));
    EXPECT_EQ(desktop->status, "Sending 2 messages before closing…");
    EXPECT_FALSE(world.gui->delayed_repaints().empty()) << "it looks again without waiting for an answer";

    desktop->outbox.remove(first);
    world.clock->advance(1s);
    EXPECT_EQ(frame(false), std::vector<Command>{});
    EXPECT_EQ(desktop->status, "Sending 1 message before closing…");

    // One that failed meanwhile is no longer on its way: it is kept for the next start, not waited for.
    desktop->outbox.find(desktop->outbox.messages().front().number)->delivery = Delivery::failed;
    EXPECT_EQ(frame(false), std::vector<Command>{Command::close});
}

TEST_F(Closing, TheWaitEndsWithTheBoundOrWhenTheUserAsksAgain) {
    struct Case {
        const char* name;
        std::chrono::milliseconds grace;
        std::chrono::steady_clock::duration waited;
        bool asked_again;
    };
    const Case cases[] = {
        {"the bound passed", 3s, 3s, false},
        {"asked again", 3s, 1s, true},
        // The requests get the whole grace after the window has gone: it goes within the 5 s promised.
        {"a grace longer than the window's bound", 5s, 4s, false},
    };
    for (const Case& c : cases) {
        auto services = world.services();
        services.job_stop_grace = c.grace;
        desktop = std::make_unique<Desktop>(silent.url(), SigningKey::generate(), services);
        wait_for_restore(*desktop);
        on_its_way("held");
        ASSERT_EQ(frame(true), (std::vector<Command>{Command::cancel_close, Command::show})) << c.name;
        world.clock->advance(c.waited - 1ms);
        EXPECT_EQ(frame(false), std::vector<Command>{}) << c.name;
        world.clock->advance(1ms);
        EXPECT_EQ(frame(c.asked_again), std::vector<Command>{Command::close}) << c.name;
    }
}

// Closing would lose a message the file could not take: the window says so and waits for the user, past
// any bound, until the user quits; a save that goes well meanwhile lets the close through.
TEST_F(Closing, MessagesThatCouldNotBeKeptHoldTheWindowUntilTheUserAnswers) {
    for (const bool saved_meanwhile : {false, true}) {
        SetUp();
        const auto number = on_its_way("refused");
        desktop->outbox.find(number)->delivery = Delivery::failed;
        desktop->unsent.failure = "No space left on device";
        ASSERT_EQ(frame(true), (std::vector<Command>{Command::cancel_close, Command::show}));
        EXPECT_EQ(desktop->status, "The unsent messages cannot be kept for the next start: No space left on "
                                   "device. Quit now to close without them");
        world.clock->advance(bound * 3);
        if (!saved_meanwhile) {
            EXPECT_EQ(frame(false), std::vector<Command>{}) << "no bound ends the wait";
            EXPECT_EQ(frame(true), std::vector<Command>{Command::close}) << "the user's answer";
            continue;
        }
        desktop->unsent.failure.reset();
        desktop->unsent.saved_version = desktop->outbox.kept_version();
        EXPECT_EQ(frame(false), std::vector<Command>{Command::close});
    }
}

// A save asked and not yet answered: the window stays while it is written, up to its bound, and past it
// says so and waits for the user, as for a save that failed; its answer lets the close through.
TEST_F(Closing, ASaveStillBeingWrittenHoldsTheWindowAndPastItsBoundIsSaid) {
    constexpr auto window_bound = 4s;
    for (const bool answered_in_time : {true, false}) {
        SetUp();
        const auto number = on_its_way("refused");
        desktop->outbox.find(number)->delivery = Delivery::failed;
        desktop->unsent.asked_version = desktop->outbox.kept_version();
        ASSERT_EQ(frame(true), (std::vector<Command>{Command::cancel_close, Command::show})) << answered_in_time;
        EXPECT_FALSE(world.gui->delayed_repaints().empty()) << "it looks again";
        world.clock->advance(window_bound - 1ms);
        EXPECT_EQ(frame(false), std::vector<Command>{});
        EXPECT_EQ(desktop->status, std::nullopt) << "nothing to say while it is written";
        if (!answered_in_time) {
            world.clock->advance(1ms);
            EXPECT_EQ(frame(false), std::vector<Command>{});
            EXPECT_EQ(desktop->status, "The unsent messages cannot be kept for the next start: their file has not "
                                       "been written after 4 s. Quit now to close without them");
        }
        desktop->unsent.saved_version = desktop->outbox.kept_version();
        EXPECT_EQ(frame(false), std::vector<Command>{Command::close}) << answered_in_time;
        // Nothing left for the next desktop of the loop to take over.
        desktop->outbox.remove(number);
    }
}

TEST_F(Closing, QuitFromTheTrayWaitsTooAndShowsTheWindowItWaitsIn) {
    world.with_tray = true;
    auto services = world.services();
    services.job_stop_grace = bound;
    desktop = std::make_unique<Desktop>(silent.url(), SigningKey::generate(), services);
    on_its_way("held");
    desktop->quit_requested->store(true);
    apply_quit_flag(*desktop);
    EXPECT_EQ(frame(true), (std::vector<Command>{Command::cancel_close, Command::show}));
    EXPECT_EQ(desktop->status, "Sending 1 message before closing…");
}

}  // namespace
}  // namespace kestrion::gui::test
