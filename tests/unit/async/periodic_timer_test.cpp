#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "async/periodic_timer.hpp"
#include "support/coroutine_runner.hpp"

namespace kestrion::async {
namespace {

namespace asio = boost::asio;
using Clock = PeriodicTimer::Clock;
using std::chrono::milliseconds;

constexpr milliseconds period{200};

// Tick times after a first tick and a busy spell of 2.25 periods, in milliseconds from the start.
asio::awaitable<std::vector<long>> ticks_after_busy_spell() {
    const auto start = Clock::now();
    PeriodicTimer timer(co_await asio::this_coro::executor, period);
    std::vector<long> at;
    auto elapsed = [&] { return static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count()); };
    co_await timer.tick();
    at.push_back(elapsed());
    std::this_thread::sleep_for(period * 9 / 4);
    for (int tick = 0; tick < 3; ++tick) {
        co_await timer.tick();
        at.push_back(elapsed());
    }
    co_return at;
}

TEST(PeriodicTimer, TicksAtOnceThenMakesUpMissedTicksWithoutSkipping) {
    const auto at = testing_support::run_coroutine(ticks_after_busy_spell());
    ASSERT_EQ(at.size(), 4u);
    EXPECT_LT(at[0], period.count()) << "the first tick comes at once";
    // The ticks due at 1 and 2 periods were missed while busy: both come before the third is due.
    EXPECT_LT(at[1], 3 * period.count());
    EXPECT_LT(at[2], 3 * period.count());
    // The third keeps the original schedule.
    EXPECT_GE(at[3], 3 * period.count());
}

}  // namespace
}  // namespace kestrion::async
