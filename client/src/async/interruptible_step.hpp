#pragma once
// A worker's start-up (joining, opening its relay) under its stop signals: an interrupt that arrives
// while a request waits on a silent server ends the step at once instead of when the request times out.

#include <functional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/signal_set.hpp>

namespace kestrion::async {

// Runs `step` until it ends or a signal of `interrupts` arrives. On a signal `cancel` is called (it must
// make the step end soon, e.g. by cancelling its requests), the step is awaited to its end, its failure
// is dropped, and the result is true: the caller stops as on a normal interrupt, whatever of the step
// had got done. Otherwise the step's failure is rethrown, or the result is false. A signal that arrives
// as the step ends counts as an interrupt; one that arrives after is kept by `interrupts` for its next wait.
boost::asio::awaitable<bool> interrupted_during(boost::asio::signal_set& interrupts,
                                                std::function<boost::asio::awaitable<void>()> step,
                                                std::function<void()> cancel);

}  // namespace kestrion::async
