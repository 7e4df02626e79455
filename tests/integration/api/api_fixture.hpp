#pragma once
// What the API client's integration tests share: a test server, a fresh identity, and a way to run one
// asynchronous call to its end on an io_context of its own, as a desktop job does.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/http_client.hpp"
#include "protocol/core/signing_key.hpp"
#include "support/test_server.hpp"

namespace kestrion::api::testing {

template <typename T>
T run_async(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    auto result = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
    io.run();
    return result.get();
}

std::vector<std::string> error_chain_of(const std::exception& error);

// The messages of the error a call ends with, outermost first; empty when it succeeds.
template <typename T>
std::vector<std::string> failure_of(boost::asio::awaitable<T> task) {
    try {
        run_async(std::move(task));
    } catch (const std::exception& error) {
        return error_chain_of(error);
    }
    return {};
}

// The headers of a logged request as (name, value) pairs, names in lower case.
std::vector<std::pair<std::string, std::string>> logged_headers(const nlohmann::json& entry);
// The value of one logged header, or nothing.
std::optional<std::string> logged_header(const nlohmann::json& entry, std::string_view name);
// The names of the logged headers that the program sets itself, in order (x-kestrion-*, content-type).
std::vector<std::string> program_header_names(const nlohmann::json& entry);

std::vector<std::string> signing_header_names();

class ApiTest : public ::testing::Test {
protected:
    kestrion::testing::TestServer server;
    HttpClient client;
    SigningKey key = SigningKey::generate();

    std::vector<nlohmann::json> requests() const { return server.requests(); }
    nlohmann::json last_request() const;
};

}  // namespace kestrion::api::testing
