#pragma once
// The screen-relay subcommands: desktop share and watch, video publish and view.

#include <boost/asio/awaitable.hpp>

#include "cli/command.hpp"
#include "cli/dispatch.hpp"

namespace kestrion::cli {

boost::asio::awaitable<void> handle(RunContext& context, const cmd::ShareDesktop& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::WatchScreen& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::PublishVideo& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::ViewVideo& command);

}  // namespace kestrion::cli
