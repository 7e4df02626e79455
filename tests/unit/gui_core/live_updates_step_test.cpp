// The server-list request that stands in for the server-list stream, as the frame starts it: a few
// seconds after start when the stream has delivered nothing, at once after a failed attempt, then at
// most every ten seconds, one at a time, and never while the stream delivers. It goes through the same
// coalesced refresh as every other request of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "gui/desktop/live_updates.hpp"
#include "unit/gui_core/desktop_fixture.hpp"

namespace kestrion::gui::test {
namespace {

using namespace std::chrono_literals;

// A loopback port nothing listens on: every request fails at once.
std::string refusing_url() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

class LiveUpdatesStep : public DesktopTest {
protected:
    StreamHealth& stream() { return *desktop->live_updates.server_list_health; }

    // One frame's step at `elapsed` after the first; gives the number of jobs it started.
    std::size_t frame_at(std::chrono::milliseconds elapsed) {
        world.clock->advance(elapsed - elapsed_);
        elapsed_ = elapsed;
        const std::size_t before = desktop->pending_jobs;
        track_live_updates(*desktop);
        return desktop->pending_jobs - before;
    }

    void refuse_once() {
        stream().attempt_started();
        stream().failed({StreamFailure::refused, 403, "refused"});
    }

    // Ends the request on its way to the silent server: the server closes its connection, and the loop
    // applies the failure (and starts what waited behind the request).
    void end_request() {
        desktop->status.reset();
        ASSERT_TRUE(silent.refuse_one(request_wait_limit)) << "no request was on its way";
        const auto give_up = std::chrono::steady_clock::now() + request_wait_limit;
        desktop->poll();
        while (!desktop->status) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the request never failed";
            std::this_thread::sleep_for(2ms);
            desktop->poll();
        }
    }

    // Only ends a hung test.
    static constexpr std::chrono::milliseconds request_wait_limit{120000};

    std::chrono::milliseconds elapsed_{0};
};

TEST_F(LiveUpdatesStep, AStreamThatDeliversIsNeverStoodInFor) {
    EXPECT_EQ(frame_at(0ms), 0u);
    desktop->live_updates.direct_messages_health->attempt_started();
    desktop->live_updates.direct_messages_health->opened();
    stream().attempt_started();
    stream().opened();
    stream().delivered();
    for (const auto at : {1000ms, 3000ms, 10000ms, 60000ms}) EXPECT_EQ(frame_at(at), 0u) << at.count();
    EXPECT_EQ(desktop->live_updates.indicator.text, "●  Connected");
}

TEST_F(LiveUpdatesStep, AnUnansweredStreamIsStoodInForAfterTheFirstWaitOneRequestAtATime) {
    stream().attempt_started();
    EXPECT_EQ(frame_at(0ms), 0u);
    // The frame asks to be drawn again when the wait ends, or an idle window would never get there.
    const auto repaints = world.gui->delayed_repaints();
    EXPECT_NE(std::find(repaints.begin(), repaints.end(), 3000ms), repaints.end());
    EXPECT_EQ(frame_at(2999ms), 0u);
    EXPECT_EQ(frame_at(3000ms), 1u);
    EXPECT_EQ(desktop->live_updates.indicator.text, "Live updates unavailable: no answer from the server");
    // The request gets no answer from this server; however the stream fails meanwhile, it stays the only one.
    for (const auto at : {13000ms, 60000ms, 120000ms}) {
        refuse_once();
        EXPECT_EQ(frame_at(at), 0u) << at.count();
    }
}

TEST_F(LiveUpdatesStep, FailedAttemptsAreStoodInForAtOnceThenAtMostEveryTenSeconds) {
    desktop->server_url = refusing_url();
    EXPECT_EQ(frame_at(0ms), 0u);
    refuse_once();
    EXPECT_EQ(frame_at(10ms), 1u);
    poll_until_idle();   // the request failed: its error is the status line, the list stays as it was
    EXPECT_TRUE(desktop->status.has_value());
    for (const auto at : {2010ms, 4010ms, 6010ms, 8010ms}) {
        refuse_once();
        EXPECT_EQ(frame_at(at), 0u) << at.count();
    }
    EXPECT_EQ(frame_at(10009ms), 0u);
    EXPECT_EQ(frame_at(10010ms), 1u);
    poll_until_idle();
    // The stream works again: nothing more is asked for.
    stream().attempt_started();
    stream().opened();
    stream().delivered();
    for (const auto at : {20010ms, 30010ms, 90000ms}) EXPECT_EQ(frame_at(at), 0u) << at.count();
}

// The stand-in is one more caller of the coalesced refresh: while any server-list request is on its
// way, it starts none beside it, and whatever is asked meanwhile waits behind it as one request.
TEST_F(LiveUpdatesStep, TheStandInSharesTheServerListRefresh) {
    enum class Event { none, stream_fails, list_asked, request_ends };
    struct Step {
        const char* name;
        std::chrono::milliseconds at;
        Event event;
        std::size_t started;   // server-list requests started by the event and the frame after it
    };
    const Step steps[] = {
        {"the stream fails: the stand-in asks at once", 100ms, Event::stream_fails, 1},
        {"an event asks while that request is on its way: it waits", 200ms, Event::list_asked, 0},
        {"more events ask: they wait as the same request", 300ms, Event::list_asked, 0},
        {"the stream fails again meanwhile", 400ms, Event::stream_fails, 0},
        {"the stand-in's request ends: the one waiting starts", 1000ms, Event::request_ends, 1},
        {"that one ends: nothing else waited", 2000ms, Event::request_ends, 0},
        {"an event asks a moment before the stand-in is due again", 10099ms, Event::list_asked, 1},
        {"the stand-in is due while the event's request is on its way", 10100ms, Event::none, 0},
        {"that request ends: the stand-in asks", 11000ms, Event::request_ends, 1},
        {"the stand-in's request ends", 12000ms, Event::request_ends, 0},
        {"the stream fails within ten seconds of the stand-in's last request", 15000ms, Event::stream_fails, 0},
        {"ten seconds after it, less a millisecond", 20999ms, Event::none, 0},
        {"ten seconds after it", 21000ms, Event::none, 1},
    };
    stream().attempt_started();
    ASSERT_EQ(frame_at(0ms), 0u);
    for (const Step& step : steps) {
        const std::size_t before = desktop->pending_jobs;
        std::size_t ended = 0;
        switch (step.event) {
        case Event::none: break;
        case Event::stream_fails: refuse_once(); break;
        case Event::list_asked: desktop->refresh_servers(); break;
        case Event::request_ends:
            end_request();
            ended = 1;
            break;
        }
        frame_at(step.at);
        EXPECT_EQ(desktop->pending_jobs + ended - before, step.started) << step.name;
        EXPECT_LE(desktop->pending_jobs, 1u) << step.name << ": two server-list requests on their way";
    }
}

TEST_F(LiveUpdatesStep, AFailedRequestWithNoListYetIsRepeatedAfterTheInterval) {
    desktop->server_url = refusing_url();
    stream().attempt_started();
    EXPECT_EQ(frame_at(0ms), 0u);
    EXPECT_EQ(frame_at(3000ms), 1u);
    poll_until_idle();
    EXPECT_EQ(frame_at(12999ms), 0u);
    EXPECT_EQ(frame_at(13000ms), 1u);
}

}  // namespace
}  // namespace kestrion::gui::test
