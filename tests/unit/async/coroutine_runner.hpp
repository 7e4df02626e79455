#pragma once
// Runs one coroutine to its end on a fresh runtime.

#include <future>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace kestrion::async_testing {

template <typename T>
T run_coroutine(boost::asio::awaitable<T> body) {
    boost::asio::io_context io;
    auto result = boost::asio::co_spawn(io, std::move(body), boost::asio::use_future);
    io.run();
    return result.get();
}

}  // namespace kestrion::async_testing
