// Approval re-checks on their own loop: outcomes come back on the session's executor, a failure counts
// as a lapsed approval, and a stop abandons a check that would never end.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "remote_control/approval_recheck.hpp"

namespace kestrion::remote_control {
namespace {

namespace asio = boost::asio;

TEST(ApprovalRechecks, OutcomesArriveOnTheSessionsExecutor) {
    struct Case {
        const char* what;
        std::function<asio::awaitable<bool>()> check;
        bool holds;
    };
    const Case cases[] = {
        {"holds", []() -> asio::awaitable<bool> { co_return true; }, true},
        {"lapsed", []() -> asio::awaitable<bool> { co_return false; }, false},
        {"request failed",
         []() -> asio::awaitable<bool> {
             // The co_return after the throw is never reached but makes the lambda a coroutine.
             // Without it the exception would leave the plain call, not the awaited check.
             throw std::runtime_error("no reply");
             co_return true;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        asio::io_context session;
        // Keeps run() from returning while the session's context has no work of its own and the
        // check is still under way. The outcome handler releases it, which lets run() finish.
        auto keep_running = asio::make_work_guard(session);
        std::optional<bool> outcome;
        std::thread::id delivered_on;
        ApprovalRechecks rechecks(session.get_executor());
        rechecks.start(c.check, [&](bool holds) {
            outcome = holds;
            delivered_on = std::this_thread::get_id();
            keep_running.reset();
        });
        session.run();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, c.holds);
        // run() was called on this thread, so matching ids mean the handler ran on the session's
        // context.
        EXPECT_EQ(delivered_on, std::this_thread::get_id());
    }
}

TEST(ApprovalRechecks, StopAbandonsACheckThatNeverEnds) {
    // Lives in the check's frame: its end shows the frame (and what it held open) is gone.
    struct FrameWitness {
        // Shared with the test, so the flag can still be read once the frame is destroyed.
        std::shared_ptr<bool> gone;
        ~FrameWitness() { *gone = true; }
    };
    auto frame_gone = std::make_shared<bool>(false);
    // A promise can only be moved; holding it through a shared_ptr keeps the lambda below
    // copyable.
    auto started = std::make_shared<std::promise<void>>();
    auto running = started->get_future();
    bool delivered = false;
    asio::io_context session;
    {
        ApprovalRechecks rechecks(session.get_executor());
        rechecks.start(
            [frame_gone, started]() -> asio::awaitable<bool> {
                // Declared before the timer and so destroyed after it: once the flag is set, the
                // timer is gone too.
                FrameWitness witness{frame_gone};
                asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
                started->set_value();
                boost::system::error_code ignored;
                // A cancelled wait would put its error in the variable instead of throwing, and
                // the check would go on to return true. If that outcome got past the stop, the
                // test would see it as delivered.
                co_await never.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
                co_return true;
            },
            [&](bool) { delivered = true; });
        // Waits until the check is inside its body, so stop() meets a started check and not one
        // still queued.
        running.wait();
        rechecks.stop();
    }
    EXPECT_TRUE(*frame_gone);
    // Runs whatever was posted to the session before the stop; with no work guard here, it returns
    // once nothing is left.
    session.run();
    EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace kestrion::remote_control
