#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include "api/http_client.hpp"
#include "cli/command.hpp"
#include "protocol/core/signing_key.hpp"

namespace kestrion::cli {

// What every subcommand reads: the server, the identity, the run's runtime and its one HTTP client.
struct RunContext {
    std::string base_url;
    const SigningKey& identity;
    boost::asio::io_context& io;
    const api::HttpClient& http;
};

// Runs one subcommand to completion; it prints its own result.
boost::asio::awaitable<void> dispatch(RunContext& context, const Command& command);

}  // namespace kestrion::cli
