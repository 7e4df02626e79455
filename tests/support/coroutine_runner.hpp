#pragma once
// Runs one coroutine of the code under test to its end on a fresh runtime, with helpers beside it.

#include <future>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace kestrion::testing_support {

// `helpers` run beside `body` (scripted peers); the run ends when everything has finished.
template <typename T, typename... Helpers>
T run_coroutine(boost::asio::awaitable<T> body, Helpers... helpers) {
    boost::asio::io_context io;
    (boost::asio::co_spawn(io, std::move(helpers), boost::asio::detached), ...);
    auto result = boost::asio::co_spawn(io, std::move(body), boost::asio::use_future);
    io.run();
    return result.get();
}

}  // namespace kestrion::testing_support
