/*
 * Drives ReadySources from coroutines that run_coroutine runs to their end. A coroutine starts
 * operations by index, awaits next() for the index of a finished one, and takes its outcome, after
 * which that index may be started again. Two helpers supply the operations: one finishes by
 * itself, the other waits on a timer until it is cancelled. The remaining cases cover stopping,
 * discarding, failure and calls made in the wrong order.
 */
#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "async/ready_sources.hpp"
#include "support/coroutine_runner.hpp"

namespace kestrion::async {
namespace {

namespace asio = boost::asio;
using testing_support::run_coroutine;
using Outcome = std::variant<int, std::string>;

// A source whose operation finishes on the next turn of the runtime.
void start_ready(ReadySources<Outcome>& sources, std::size_t index, int value) {
    // The coroutine reads `value` from the lambda object, not from its own frame, so the lambda
    // must stay alive until the coroutine ends.
    sources.start(
        index,
        [value]() -> asio::awaitable<Outcome> {
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            co_return value;
        },
        [] {});
}

// A source that waits on a timer until it fires or is cancelled.
void start_timer(ReadySources<Outcome>& sources, std::size_t index, asio::steady_timer& timer) {
    sources.start(
        index,
        [&timer]() -> asio::awaitable<Outcome> {
            // A cancelled wait throws operation_aborted through use_awaitable, so "fired" is
            // returned only if the timer really runs out.
            co_await timer.async_wait(asio::use_awaitable);
            co_return std::string("fired");
        },
        [&timer] { timer.cancel(); });
}

// Counts how often each of three sources is picked. Every source taken is started again at once,
// so all three keep competing for the next turn.
asio::awaitable<std::map<std::size_t, int>> count_turns(int turns) {
    ReadySources<Outcome> sources(co_await asio::this_coro::executor, 3);
    // A source that is never picked gets no entry, which the test sees as a map smaller than 3.
    std::map<std::size_t, int> picked;
    for (std::size_t index = 0; index < 3; ++index) start_ready(sources, index, static_cast<int>(index));
    for (int turn = 0; turn < turns; ++turn) {
        const std::size_t ready = co_await sources.next();
        EXPECT_EQ(std::get<int>(sources.take(ready)), static_cast<int>(ready));
        ++picked[ready];
        // The restart has to follow take(): an index whose operation is still held refuses a
        // second start.
        start_ready(sources, ready, static_cast<int>(ready));
    }
    co_await sources.stop();
    co_return picked;
}

TEST(ReadySources, ServesEverySourceThatStaysReady) {
    // An even share of 600 turns is 200 each. The bound of 100 leaves room for uneven order but
    // fails if one source is starved by the others.
    const auto picked = run_coroutine(count_turns(600));
    ASSERT_EQ(picked.size(), 3u);
    for (const auto& [index, count] : picked) EXPECT_GT(count, 100) << "source " << index;
}

asio::awaitable<std::vector<std::string>> keep_outcome_while_busy() {
    const auto executor = co_await asio::this_coro::executor;
    ReadySources<Outcome> sources(executor, 2);
    // Declared after `sources`, the timer is destroyed before it, so the awaited stop() must end
    // the wait while the timer still exists.
    asio::steady_timer never(executor, std::chrono::hours(1));
    start_timer(sources, 0, never);
    start_ready(sources, 1, 7);
    std::vector<std::string> seen;
    const std::size_t ready = co_await sources.next();
    seen.push_back(std::to_string(ready) + ":" + std::to_string(std::get<int>(sources.take(ready))));
    // Picking and taking source 1 must not disturb source 0, whose one-hour wait is still running.
    EXPECT_FALSE(sources.finished(0));
    co_await sources.stop();   // cancels the timer wait, which then finishes
    // The cancelled wait does complete, with an exception, yet it must not show up as an outcome
    // to take.
    seen.push_back(sources.finished(0) ? "kept" : "dropped");
    co_return seen;
}

TEST(ReadySources, StopCancelsRunningOperationsAndDropsTheirOutcomes) {
    EXPECT_EQ(run_coroutine(keep_outcome_while_busy()), (std::vector<std::string>{"1:7", "dropped"}));
}

// Discarding one source leaves the others' outcomes alone and lets it start again.
asio::awaitable<std::vector<std::string>> discard_one_source() {
    const auto executor = co_await asio::this_coro::executor;
    ReadySources<Outcome> sources(executor, 2);
    asio::steady_timer never(executor, std::chrono::hours(1));
    start_timer(sources, 0, never);
    start_ready(sources, 1, 7);
    co_await asio::post(executor, asio::use_awaitable);  // both operations are under way
    std::vector<std::string> seen;
    // Once the awaited discard returns, index 0 is free, so the start below must not be refused as
    // a second one.
    co_await sources.discard(0);
    seen.push_back(sources.finished(0) ? "kept" : "dropped");
    start_ready(sources, 0, 3);
    for (int turn = 0; turn < 2; ++turn) {
        const std::size_t ready = co_await sources.next();
        seen.push_back(std::to_string(ready) + ":" + std::to_string(std::get<int>(sources.take(ready))));
    }
    // Either source may be ready first, so the two picks are sorted. The first element stays in
    // place because it records the state before the restart.
    std::sort(seen.begin() + 1, seen.end());
    co_await sources.stop();
    co_return seen;
}

TEST(ReadySources, DiscardCancelsOneSourceAndLeavesTheOthers) {
    EXPECT_EQ(run_coroutine(discard_one_source()), (std::vector<std::string>{"dropped", "0:3", "1:7"}));
}

asio::awaitable<std::string> rethrow_failure() {
    ReadySources<Outcome> sources(co_await asio::this_coro::executor, 1);
    sources.start(
        0, []() -> asio::awaitable<Outcome> {
            // The unreachable co_return below makes this lambda a coroutine. Without it the
            // exception would leave the plain call instead of the awaited operation.
            throw std::runtime_error("read failed");
            co_return 0;
        },
        [] {});
    // A failed operation is reported as ready like any other; its exception appears only in
    // take().
    const std::size_t ready = co_await sources.next();
    try {
        sources.take(ready);
    } catch (const std::runtime_error& error) {
        co_return error.what();
    }
    co_return "no error";
}

TEST(ReadySources, TakeRethrowsTheOperationsFailure) {
    EXPECT_EQ(run_coroutine(rethrow_failure()), "read failed");
}

// A source started and stopped within one turn has not begun; it must not begin after the stop.
asio::awaitable<bool> stop_before_the_operation_began() {
    const auto executor = co_await asio::this_coro::executor;
    ReadySources<Outcome> sources(executor, 1);
    asio::steady_timer never(executor, std::chrono::hours(1));
    bool began = false;
    sources.start(
        0,
        [&]() -> asio::awaitable<Outcome> {
            began = true;
            co_await never.async_wait(asio::use_awaitable);
            co_return 0;
        },
        [&never] { never.cancel(); });
    // Cancelling a timer that nobody waits on has no effect, so the cancel function alone cannot
    // stop this operation: if it began later, it would start a fresh one-hour wait.
    co_await sources.stop();
    co_return began;
}

TEST(ReadySources, StopIsNotMissedByAnOperationThatHasNotBegun) {
    EXPECT_FALSE(run_coroutine(stop_before_the_operation_began()));
}

asio::awaitable<std::vector<std::string>> misuse() {
    ReadySources<Outcome> sources(co_await asio::this_coro::executor, 1);
    std::vector<std::string> seen;
    start_ready(sources, 0, 1);
    // Each refused call adds its text, so a call that wrongly succeeds leaves a gap in the
    // returned list.
    try {
        start_ready(sources, 0, 2);
    } catch (const std::logic_error&) {
        seen.push_back("started twice");
    }
    try {
        // Nothing has suspended since the start, so the operation cannot have finished, and take()
        // must throw rather than wait.
        sources.take(0);
    } catch (const std::logic_error&) {
        seen.push_back("taken early");
    }
    co_await sources.stop();
    co_return seen;
}

TEST(ReadySources, RefusesMisuse) {
    EXPECT_EQ(run_coroutine(misuse()), (std::vector<std::string>{"started twice", "taken early"}));
}

}  // namespace
}  // namespace kestrion::async
