// What the connection indicator says as an event stream's attempts go (each failure kind, a server that
// closes every connection at once, an upgrade left unanswered), and the short reason of each failure.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gui/desktop/live_updates.hpp"

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;

// Plays scripted connection attempts against a made-up clock and checks the text shown for them.
// Events change a StreamHealth, its report goes with the current time to a StreamObserver, and the
// observers' statuses for that same time are joined by connection_indicator. Time is always passed
// in, so the three-second limits are tested without waiting. The last two tests skip that path:
// one checks the wording of each failure, the other joins statuses written by hand.
constexpr const char* connected = "●  Connected";
constexpr const char* connecting = "Connecting…";

// A step with `none` calls nothing on the stream's health, which is how a scenario checks what
// changes through the passing of time alone.
enum class Event { none, attempt, open, deliver, fail, stop };

// `at` counts from the start of the scenario, not from the step before, so the steps must be
// listed in rising order for the clock to run forward.
struct Step {
    std::chrono::milliseconds at;
    Event event;
    StreamFailureReport failure;   // fail, stop
    std::string shown;             // the indicator's text after the step
};

// The last field is the same fixed text in every report and appears in no expected line, which
// shows that the short reason comes from the kind and the status alone. The status stays 0 for the
// kinds that carry no HTTP answer.
StreamFailureReport failure(StreamFailure kind, unsigned status = 0) {
    return {kind, status, "the error's own words"};
}

// Changes the health only; an observer learns of it when the caller passes on the next report.
void apply(StreamHealth& health, const Step& step) {
    switch (step.event) {
    case Event::none: break;
    case Event::attempt: health.attempt_started(); break;
    case Event::open: health.opened(); break;
    case Event::deliver: health.delivered(); break;
    case Event::fail: health.failed(step.failure); break;
    case Event::stop: health.stopped(step.failure); break;
    }
}

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

TEST(LiveUpdatesRules, IndicatorFollowsTheServerListStream) {
    const auto refused = failure(StreamFailure::refused, 403);
    const auto closed = failure(StreamFailure::closed);
    const std::string refused_text = "Live updates unavailable: server refused the connection (403 Forbidden)";
    const std::string closed_text = "Live updates unavailable: server closed the connection";
    const std::string no_answer_text = "Live updates unavailable: no answer from the server";
    // Two waits of three seconds are pinned to the millisecond. An attempt begun at 0 still shows
    // as connecting at 2999 and as unanswered at 3000. After a failure, a reopened stream must
    // stay open before it counts: opened at 2020, it keeps the old reason at 5019 and is connected
    // at 5020. A delivery ends that wait early, as at 62200 for a stream opened at 62100. A first
    // connection with no failure before it is shown at once.
    const Scenario scenarios[] = {
        {"first connection", {{0ms, Event::none, {}, connecting},
                              {100ms, Event::attempt, {}, connecting},
                              {200ms, Event::open, {}, connected}}},
        {"upgrade never answered", {{0ms, Event::attempt, {}, connecting},
                                    {2999ms, Event::none, {}, connecting},
                                    {3000ms, Event::none, {}, no_answer_text},
                                    {60000ms, Event::fail, failure(StreamFailure::no_answer), no_answer_text},
                                    {62000ms, Event::attempt, {}, no_answer_text},
                                    {62100ms, Event::open, {}, no_answer_text},
                                    {62200ms, Event::deliver, {}, connected}}},
        {"refused, then accepted again", {{0ms, Event::attempt, {}, connecting},
                                          {10ms, Event::fail, refused, refused_text},
                                          {2010ms, Event::attempt, {}, refused_text},
                                          {2020ms, Event::open, {}, refused_text},
                                          {5019ms, Event::none, {}, refused_text},
                                          {5020ms, Event::none, {}, connected}}},
        // Each connection is open for a moment only: never shown as connected after the first close.
        {"closed at once, again and again", {{0ms, Event::attempt, {}, connecting},
                                             {10ms, Event::open, {}, connected},
                                             {20ms, Event::fail, closed, closed_text},
                                             {2020ms, Event::attempt, {}, closed_text},
                                             {2030ms, Event::open, {}, closed_text},
                                             {2040ms, Event::fail, closed, closed_text},
                                             {4040ms, Event::attempt, {}, closed_text}}},
        // An attempt after a failure that hangs says so rather than the older failure.
        {"refused, then no answer", {{0ms, Event::attempt, {}, connecting},
                                     {10ms, Event::fail, refused, refused_text},
                                     {2010ms, Event::attempt, {}, refused_text},
                                     {5010ms, Event::none, {}, no_answer_text}}},
        {"a bad server address", {{0ms, Event::stop, failure(StreamFailure::unusable),
                                   "Live updates unavailable: not available for this server address"}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Made anew for each scenario, because an earlier failure changes how a later open is
        // shown and would leak into the next one.
        StreamHealth health;
        StreamObserver server_list;
        StreamObserver direct_messages;
        StreamHealth live_direct;
        // This stream is open before the first step and never fails, so the text follows the
        // server list alone. Left unopened, it would keep the indicator from saying connected.
        live_direct.attempt_started();
        live_direct.opened();
        const SteadyTime start{1h};
        for (const Step& step : scenario.steps) {
            // The event comes first, then the report is observed, then the status is read, all for
            // one moment. Observing before the event would show the state of the step before.
            apply(health, step);
            const SteadyTime now = start + step.at;
            server_list.observe(health.report(), now);
            direct_messages.observe(live_direct.report(), now);
            EXPECT_EQ(connection_indicator(server_list.status(now), direct_messages.status(now)).text, step.shown)
                << "at " << step.at.count() << " ms";
        }
    }
}

TEST(LiveUpdatesRules, FailureReasons) {
    // Only a refusal uses the status: 403 and 500 get their standard phrases, while 599 has none
    // and falls back to the bare number.
    const std::pair<StreamFailureReport, std::string> cases[] = {
        {failure(StreamFailure::refused, 403), "server refused the connection (403 Forbidden)"},
        {failure(StreamFailure::refused, 500), "server refused the connection (500 Internal Server Error)"},
        {failure(StreamFailure::refused, 599), "server refused the connection (HTTP 599)"},
        {failure(StreamFailure::no_connection), "cannot connect to the server"},
        {failure(StreamFailure::no_answer), "no answer from the server"},
        {failure(StreamFailure::not_set_up), "server did not set up the connection"},
        {failure(StreamFailure::closed), "server closed the connection"},
        {failure(StreamFailure::lost), "connection lost"},
    };
    for (const auto& [report, reason] : cases) EXPECT_EQ(stream_failure_reason(report), reason);
}

TEST(LiveUpdatesRules, EitherStreamDownIsShownAndTheHoverNamesEach) {
    // Each status holds its state, the short reason used in the indicator's text and the longer
    // detail used in the hover.
    const StreamStatus live{StreamState::live, "", ""};
    const StreamStatus pending{StreamState::connecting, "", ""};
    const StreamStatus refused{StreamState::unavailable, "server refused the connection (403 Forbidden)",
                               "WebSocket upgrade to x failed: server returned 403 Forbidden: no"};
    const StreamStatus closed{StreamState::unavailable, "server closed the connection", "WebSocket connection closed"};
    struct Case {
        StreamStatus server_list, direct_messages;
        std::string text, detail;
    };
    // One live stream is not enough to show as connected. When both are down, the text gives the
    // server list's reason alone, while the hover has a line for each, the server list first. A
    // stream that is live or still connecting adds nothing to the hover.
    const Case cases[] = {
        {live, live, connected, ""},
        {live, pending, connecting, ""},
        {live, closed, "Live updates unavailable: server closed the connection",
         "Direct messages: WebSocket connection closed"},
        {refused, closed, "Live updates unavailable: server refused the connection (403 Forbidden)",
         "Server list: WebSocket upgrade to x failed: server returned 403 Forbidden: no\n"
         "Direct messages: WebSocket connection closed"},
    };
    for (const Case& c : cases) {
        const ConnectionIndicator indicator = connection_indicator(c.server_list, c.direct_messages);
        EXPECT_EQ(indicator.text, c.text);
        EXPECT_EQ(indicator.detail, c.detail);
    }
}

}  // namespace
}  // namespace kestrion::gui
