// Which failed membership ticks end a call: only those that are not an outage the relay's
// reconnection rides out.
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/request.hpp"
#include "protocol/core/error.hpp"
#include "voice/membership_renewal.hpp"

namespace kestrion::voice {
namespace {

// Events that can precede the failure under test; the loop below turns each into the matching call
// on MembershipRenewal.
enum class Step { tick_began, tick_succeeded, tick_out_of_reach, reconnection_began, reconnection_ended };

// One history and the verdict expected when the tick then fails; unreachable is passed on to
// tick_failed.
struct Case {
    const char* name;
    std::vector<Step> before;  // what happened before the tick failed
    bool unreachable;
    TickFailure expected;
};

// Replays each history, then fails the current tick and compares the verdict. A reconnection that
// began during the tick outweighs the kind of failure, even if it has already ended; the next
// tick_began clears that. Otherwise a refusal ends the call, and an unreachable server asks for a
// reconnection, but not twice in a row without a successful tick between.
TEST(MembershipRenewal, JudgesAFailedTickByWhatWentOnAroundIt) {
    using enum Step;
    const Case cases[] = {
        {"refused while the relay is up", {tick_began}, false, TickFailure::ends_call},
        {"out of reach while the relay is up", {tick_began}, true, TickFailure::reconnect},
        {"out of reach while a reconnection runs", {tick_began, reconnection_began}, true,
         TickFailure::renewed_by_reconnection},
        {"refused while a reconnection runs", {tick_began, reconnection_began}, false,
         TickFailure::renewed_by_reconnection},
        {"failed before the reconnection it overlapped was taken up", {tick_began, reconnection_began, reconnection_ended},
         true, TickFailure::renewed_by_reconnection},
        {"refused in the tick after a reconnection", {tick_began, reconnection_began, reconnection_ended, tick_began},
         false, TickFailure::ends_call},
        {"out of reach in the tick after a relay reconnection",
         {tick_began, reconnection_began, reconnection_ended, tick_began}, true, TickFailure::reconnect},
        // A server that takes the renewal and the relay but never answers the tick's other requests
        // would otherwise have the call reconnect for ever.
        {"out of reach again right after the reconnection it asked for",
         {tick_began, tick_out_of_reach, reconnection_began, reconnection_ended, tick_began}, true,
         TickFailure::ends_call},
        {"out of reach again after a tick succeeded",
         {tick_began, tick_out_of_reach, reconnection_began, reconnection_ended, tick_began, tick_succeeded,
          tick_began},
         true, TickFailure::reconnect},
    };
    // A new object for each case, since the verdict depends on what it remembers of earlier ticks.
    for (const Case& c : cases) {
        MembershipRenewal renewal;
        for (const Step step : c.before) {
            switch (step) {
                case tick_began: renewal.tick_began(); break;
                case tick_succeeded: renewal.tick_succeeded(); break;
                // This step is itself a failed tick, so its verdict is checked too: the later
                // expectation only makes sense if a reconnection was really asked for.
                case tick_out_of_reach: ASSERT_EQ(renewal.tick_failed(true), TickFailure::reconnect) << c.name; break;
                case reconnection_began: renewal.reconnection_began(); break;
                case reconnection_ended: renewal.reconnection_ended(); break;
            }
        }
        EXPECT_EQ(renewal.tick_failed(c.unreachable), c.expected) << c.name;
    }
}

// Ticks are held back just between the start and the end of a reconnection; a new object may tick
// at once.
TEST(MembershipRenewal, NoTickWhileTheRelayIsReconnected) {
    MembershipRenewal renewal;
    EXPECT_TRUE(renewal.may_tick());
    renewal.reconnection_began();
    EXPECT_FALSE(renewal.may_tick());
    renewal.reconnection_ended();
    EXPECT_TRUE(renewal.may_tick());
}

// Runs the callable and keeps what it throws, of whatever type. The returned pointer keeps the
// exception alive after the handler ends; it is null if nothing was thrown.
std::exception_ptr thrown(auto make) {
    try {
        make();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Only a NoReplyError counts, whether thrown directly or lying beneath a context message; refusals
// and unreadable replies are answers from the server.
TEST(GotNoReply, FindsTheNoReplyErrorAnywhereInTheChain) {
    struct Chain {
        const char* name;
        std::exception_ptr failure;
        bool expected;
    };
    const Chain chains[] = {
        {"no reply", thrown([] { throw api::NoReplyError("error sending request"); }), true},
        {"no reply under a context", thrown([] {
             try {
                 throw api::NoReplyError("error sending request");
             } catch (...) {
                 // Called inside the handler, while the inner error is still current, so that the
                 // error can be kept beneath the new message.
                 throw_with_context("cannot list signals");
             }
         }),
         true},
        {"a refusal", thrown([] { throw Error("server returned 403 Forbidden: join the voice channel first"); }),
         false},
        {"a reply that does not read", thrown([] {
             try {
                 throw Error("expected an array");
             } catch (...) {
                 // Wrapped just like the case above but around a plain Error, so being wrapped is
                 // not enough to count.
                 throw_with_context("invalid server response");
             }
         }),
         false},
        {"not a standard exception", thrown([] { throw 7; }), false},
        {"nothing", nullptr, false},
    };
    // The last two chains hold an int and a null pointer; both must give false without anything
    // escaping from got_no_reply.
    for (const Chain& c : chains) EXPECT_EQ(api::got_no_reply(c.failure), c.expected) << c.name;
}

}  // namespace
}  // namespace kestrion::voice
