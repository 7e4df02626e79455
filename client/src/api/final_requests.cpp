/*
 * Runs a caller's last requests against two things that can cut them short, a timer and, when a
 * signal set is given, the next signal. Whichever comes first is recorded in a shared state and
 * cancels the requests through their client. When they end, both waits are withdrawn, and a
 * failure is rethrown, under the recorded reason if there was a cut.
 */
#include "api/final_requests.hpp"

#include <exception>
#include <memory>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "api/request_cancel.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace asio = boost::asio;
namespace {

enum class Cut { none, time_limit, signal };

// The handlers may run after the requests ended (with operation_aborted): they own what they touch.
struct CutState {
    std::shared_ptr<RequestCancel> cancel = std::make_shared<RequestCancel>();
    Cut cut = Cut::none;

    void cut_short(Cut why) {
        // The first reason stands: a signal that arrives after the time limit neither changes the
        // error text nor cancels again.
        if (cut != Cut::none) return;
        cut = why;
        cancel->cancel();
    }
};

std::string cut_reason(Cut cut) {
    if (cut == Cut::signal) return "stopped again";
    return fmt::format("no answer within {} s of the stop",
                       std::chrono::duration_cast<std::chrono::seconds>(final_requests_limit).count());
}

asio::awaitable<void> run_bounded(asio::signal_set* interrupts, const HttpClient& http, FinalRequests requests) {
    const auto state = std::make_shared<CutState>();
    asio::steady_timer limit(co_await asio::this_coro::executor, final_requests_limit);
    limit.async_wait([state](const boost::system::error_code& error) {
        if (!error) state->cut_short(Cut::time_limit);
    });
    if (interrupts != nullptr) {
        interrupts->async_wait([state](const boost::system::error_code& error, int) {
            if (!error) state->cut_short(Cut::signal);
        });
    }

    std::exception_ptr failure;
    try {
        co_await requests(http.cancelled_by(state->cancel));
    } catch (...) {
        failure = std::current_exception();
    }
    // A timer left waiting would keep the io_context running for the rest of the 5 s after the
    // requests are done.
    limit.cancel();
    boost::system::error_code ignored;
    if (interrupts != nullptr) interrupts->cancel(ignored);
    // Requests that succeeded count as a success even if a cut came just as they ended.
    if (!failure) co_return;
    if (state->cut == Cut::none) std::rethrow_exception(failure);
    try {
        // Thrown again so that the context is added while the failure is the exception being
        // handled.
        std::rethrow_exception(failure);
    } catch (...) {
        throw_with_context(cut_reason(state->cut));
    }
}

}  // namespace

asio::awaitable<void> run_final_requests(asio::signal_set& interrupts, const HttpClient& http,
                                         FinalRequests requests) {
    co_await run_bounded(&interrupts, http, std::move(requests));
}

asio::awaitable<void> run_final_requests(const HttpClient& http, FinalRequests requests) {
    co_await run_bounded(nullptr, http, std::move(requests));
}

}  // namespace kestrion::api
