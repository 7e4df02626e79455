#pragma once
// The voice-call subcommand: the worker the desktop application starts for the channel it joins.

#include <boost/asio/awaitable.hpp>

#include "cli/command.hpp"
#include "cli/dispatch.hpp"

namespace kestrion::cli {

boost::asio::awaitable<void> handle(RunContext& context, const cmd::VoiceCall& command);

}  // namespace kestrion::cli
