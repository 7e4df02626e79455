/*
 * Runs a group of HTTP requests under one time limit: the timer and the caller's own cancellation
 * both trigger a single RequestCancel, and a failure gets the time-limit message only if the timer
 * triggered it.
 */
#include "api/bounded_requests.hpp"

#include <exception>
#include <memory>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "api/request_cancel.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace asio = boost::asio;

asio::awaitable<void> run_within(std::chrono::milliseconds limit, const HttpClient& http, BoundedRequests requests) {
    // The handlers may run after the requests ended (with operation_aborted): they own what they touch.
    struct Cut {
        std::shared_ptr<RequestCancel> cancel = std::make_shared<RequestCancel>();
        bool by_limit = false;
    };
    const auto cut = std::make_shared<Cut>();
    const auto outer = RequestCancel::arm(http.cancel_source(), [cut] { cut->cancel->cancel(); });
    // Covers a source that was cancelled before the handler was armed.
    if (is_cancelled(http.cancel_source())) cut->cancel->cancel();
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    timer.async_wait([cut](const boost::system::error_code& error) {
        // If the caller cancelled first, by_limit stays false and the original failure is passed
        // on unchanged.
        if (error || cut->cancel->cancelled()) return;
        cut->by_limit = true;
        cut->cancel->cancel();
    });

    std::exception_ptr failure;
    try {
        co_await requests(http.cancelled_by(cut->cancel));
    } catch (...) {
        failure = std::current_exception();
    }
    timer.cancel();
    // Requests that finish without throwing count as done, even if the limit ran out meanwhile.
    if (!failure) co_return;
    if (!cut->by_limit) std::rethrow_exception(failure);
    try {
        // Makes the failure the current exception again while the context is added.
        std::rethrow_exception(failure);
    } catch (...) {
        throw_with_context(fmt::format("no answer within {} ms", limit.count()));
    }
}

}  // namespace kestrion::api
