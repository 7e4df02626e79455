#pragma once
// Runs blocking work (reading a file, hashing it) on a thread of its own and resumes the awaiting
// coroutine on its executor afterwards, so the io_context keeps serving its other work meanwhile. The
// work guard keeps that io_context running until the result has been handed back.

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

// `work` must return a default-constructible, movable value and own everything it touches.
template <typename Work>
boost::asio::awaitable<std::invoke_result_t<Work>> run_blocking(Work work) {
    using Result = std::invoke_result_t<Work>;
    auto executor = co_await boost::asio::this_coro::executor;
    co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                   void(std::exception_ptr, Result)>(
        [executor](auto handler, Work body) {
            auto guard = boost::asio::make_work_guard(executor);
            std::thread([handler = std::move(handler), body = std::move(body), guard = std::move(guard)]() mutable {
                std::exception_ptr error;
                Result result{};
                try {
                    result = body();
                } catch (...) {
                    error = std::current_exception();
                }
                auto target = guard.get_executor();
                boost::asio::post(target, [handler = std::move(handler), error, result = std::move(result),
                                           guard = std::move(guard)]() mutable {
                    std::move(handler)(error, std::move(result));
                });
            }).detach();
        },
        boost::asio::use_awaitable, std::move(work));
}

}  // namespace kestrion::api
