#include "cli/dispatch.hpp"

#include <fmt/format.h>

#include "cli/commands/direct_commands.hpp"
#include "protocol/core/error.hpp"

// Each feature declares `handle` overloads for its subcommands in a header under cli/commands/;
// include it here. Subcommands without one fall back to the template below.

namespace kestrion::cli {
namespace {

template <typename Subcommand>
boost::asio::awaitable<void> handle(RunContext&, const Subcommand&) {
    throw Error("this subcommand is not available in this build yet");
    co_return;
}

}  // namespace

boost::asio::awaitable<void> dispatch(RunContext& context, const Command& command) {
    co_await std::visit([&](const auto& subcommand) { return handle(context, subcommand); }, command);
}

}  // namespace kestrion::cli
