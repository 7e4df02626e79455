#pragma once
// The direct-link subcommands: candidate gathering and the two sides of the reachability probe.

#include <boost/asio/awaitable.hpp>

#include "cli/command.hpp"
#include "cli/dispatch.hpp"

namespace kestrion::cli {

boost::asio::awaitable<void> handle(RunContext& context, const cmd::GatherCandidates& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::P2pListen& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::P2pCheck& command);

}  // namespace kestrion::cli
