/*
 * Declares the handler overloads for remote control and peer-to-peer screen sharing; the command
 * type picks the overload, and a session's result is printed only after its coroutine has
 * returned.
 */
#pragma once

#include <boost/asio/awaitable.hpp>

#include "cli/command.hpp"
#include "cli/dispatch.hpp"

namespace kestrion::cli {

boost::asio::awaitable<void> handle(RunContext& context, const cmd::ControlSend& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::ControlStream& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::ControlReceive& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::P2pShareDesktop& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::P2pWatchScreen& command);

}  // namespace kestrion::cli
