#pragma once
// Runs one coroutine of the code under test to its end on a fresh runtime, with helpers beside it.

#include <exception>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "protocol/core/error.hpp"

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

// The messages of the error `body` ends with, outermost first; empty when it succeeds.
template <typename T>
std::vector<std::string> failure_of(boost::asio::awaitable<T> body) {
    try {
        run_coroutine(std::move(body));
    } catch (const std::exception& error) {
        return error_chain(error);
    }
    return {};
}

}  // namespace kestrion::testing_support
