#pragma once
// The subcommands that need no server data of their own: the server's metadata and compatibility, this
// installation's public key, and a fresh session token for a direct-link probe.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "cli/command.hpp"
#include "cli/dispatch.hpp"

namespace kestrion::cli {

boost::asio::awaitable<void> handle(RunContext& context, const cmd::Status& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Identity& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::P2pToken& command);

// 32 bytes from the system's secure random source as unpadded base64url (43 characters).
std::string new_session_token();

}  // namespace kestrion::cli
