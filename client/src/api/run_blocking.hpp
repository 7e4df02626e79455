#pragma once
// Runs blocking work (reading a file, hashing it) on a thread of its own and resumes the awaiting
// coroutine on its executor afterwards, so the io_context keeps serving its other work meanwhile. The
// work guard keeps that io_context running until the result has been handed back.
//
// The helper thread is joined by the coroutine once it has resumed: the helper may still be inside the
// post that woke the io_context, and a caller that destroys its io_context as soon as `run` returns
// (a desktop job) must not find the helper still signalling it.

#include <exception>
#include <thread>
#include <type_traits>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrion::api {

// Joins the helper thread when the awaiting coroutine goes on, or its frame goes.
class BlockingHelper {
public:
    BlockingHelper() = default;
    BlockingHelper(const BlockingHelper&) = delete;
    BlockingHelper& operator=(const BlockingHelper&) = delete;
    ~BlockingHelper() { join(); }

    void start(std::thread thread) { thread_ = std::move(thread); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// `work` must return a default-constructible, movable value and own everything it touches.
template <typename Work>
boost::asio::awaitable<std::invoke_result_t<Work>> run_blocking(Work work) {
    using Result = std::invoke_result_t<Work>;
    auto executor = co_await boost::asio::this_coro::executor;
    BlockingHelper helper;
    std::exception_ptr error;
    Result result{};
    try {
        result = co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                      void(std::exception_ptr, Result)>(
            [executor, &helper](auto handler, Work body) {
                auto guard = boost::asio::make_work_guard(executor);
                helper.start(std::thread([handler = std::move(handler), body = std::move(body),
                                          guard = std::move(guard)]() mutable {
                    std::exception_ptr failure;
                    Result value{};
                    try {
                        value = body();
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    auto target = guard.get_executor();
                    boost::asio::post(target, [handler = std::move(handler), failure, value = std::move(value),
                                               guard = std::move(guard)]() mutable {
                        std::move(handler)(failure, std::move(value));
                    });
                }));
            },
            boost::asio::use_awaitable, std::move(work));
    } catch (...) {
        error = std::current_exception();
    }
    helper.join();
    if (error) std::rethrow_exception(error);
    co_return result;
}

}  // namespace kestrion::api
