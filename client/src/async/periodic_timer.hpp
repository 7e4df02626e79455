#pragma once
// A periodic timer whose first tick comes at once and which makes up missed ticks: a loop that was busy
// for three periods gets three ticks one after another, none skipped.

#include <chrono>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrion::async {

class PeriodicTimer {
public:
    using Clock = boost::asio::steady_timer::clock_type;

    PeriodicTimer(const boost::asio::any_io_executor& executor, Clock::duration period)
        : timer_(executor), period_(period), next_tick_(Clock::now()) {}

    // Completes at the next tick. Throws when cancelled.
    boost::asio::awaitable<void> tick() {
        // Advanced before waiting: once the wait completes nothing of this object may be touched (its
        // owner may have moved on).
        timer_.expires_at(next_tick_);
        next_tick_ += period_;
        co_await timer_.async_wait(boost::asio::use_awaitable);
    }

    void cancel() { timer_.cancel(); }

private:
    boost::asio::steady_timer timer_;
    Clock::duration period_;
    Clock::time_point next_tick_;
};

}  // namespace kestrion::async
