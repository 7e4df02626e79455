#pragma once
// A worker's stop signals as one source of its loop: `Interrupted` is the loop's outcome once a signal
// of `interrupts` came (or the wait ended otherwise: however it ends, the worker stops).

#include <cstddef>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/ready_sources.hpp"

namespace kestrion::async {

template <typename Interrupted, typename Outcome>
void start_interrupt_wait(ReadySources<Outcome>& sources, std::size_t slot, boost::asio::signal_set& interrupts) {
    sources.start(
        slot,
        [&interrupts]() -> boost::asio::awaitable<Outcome> {
            boost::system::error_code ignored;
            co_await interrupts.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
            co_return Interrupted{};
        },
        [&interrupts] {
            boost::system::error_code ignored;
            interrupts.cancel(ignored);
        });
}

}  // namespace kestrion::async
