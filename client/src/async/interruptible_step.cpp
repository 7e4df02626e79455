#include "async/interruptible_step.hpp"

#include <exception>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/ready_sources.hpp"

namespace kestrion::async {
namespace asio = boost::asio;

asio::awaitable<bool> interrupted_during(asio::signal_set& interrupts, std::function<asio::awaitable<void>()> step,
                                         std::function<void()> cancel) {
    enum : std::size_t { step_source, interrupt_source, source_count };
    // The step's outcome is unused; the interrupt's tells whether a signal ended the wait.
    ReadySources<bool> sources(co_await asio::this_coro::executor, source_count);
    sources.start(
        step_source,
        [&step]() -> asio::awaitable<bool> {
            co_await step();
            co_return false;
        },
        std::move(cancel));
    sources.start(
        interrupt_source,
        [&interrupts]() -> asio::awaitable<bool> {
            boost::system::error_code error;
            co_await interrupts.async_wait(asio::redirect_error(asio::use_awaitable, error));
            co_return !error;
        },
        [&interrupts] {
            boost::system::error_code ignored;
            interrupts.cancel(ignored);
        });

    // Nothing but a signal ends the interrupt wait while the step runs.
    if (co_await sources.next() == interrupt_source || sources.finished(interrupt_source)) {
        co_await sources.stop();
        co_return true;
    }
    std::exception_ptr failure;
    try {
        sources.take(step_source);
    } catch (...) {
        failure = std::current_exception();
    }
    // The wait may have got its signal just now; cancelled, it tells.
    boost::system::error_code ignored;
    interrupts.cancel(ignored);
    co_await sources.next();
    const bool signalled = sources.take(interrupt_source);
    if (signalled) co_return true;
    if (failure) std::rethrow_exception(failure);
    co_return false;
}

}  // namespace kestrion::async
