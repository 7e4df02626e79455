#pragma once
// The watch loops: long polls that print every new item as one compact JSON line, for programs that read
// standard output as newline-delimited JSON. They end only with an error; lines already printed stay.

#include <boost/asio/awaitable.hpp>

#include "cli/command.hpp"
#include "cli/dispatch.hpp"

namespace kestrion::cli {

boost::asio::awaitable<void> handle(RunContext& context, const cmd::Watch& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::WatchDm& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::WatchControl& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::WatchSignals& command);

}  // namespace kestrion::cli
