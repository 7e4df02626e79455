#include "cli/dispatch.hpp"

#include <exception>
#include <stdexcept>


#include "cli/commands/direct_commands.hpp"
#include "cli/commands/screen_commands.hpp"
#include "cli/commands/local_commands.hpp"
#include "cli/commands/remote_commands.hpp"
#include "cli/commands/server_commands.hpp"
#include "cli/commands/signal_commands.hpp"
#include "cli/commands/voice_commands.hpp"
#include "cli/commands/watch_commands.hpp"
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

// The start-up runs the desktop application for `gui` and never hands it here; arriving anyway is a
// broken assertion, reported as an internal fault rather than as a failed command.
boost::asio::awaitable<void> handle(RunContext&, const cmd::Gui&) {
    try {
        throw std::logic_error("command checked above");
    } catch (...) {
        std::terminate();
    }
    co_return;
}

}  // namespace

boost::asio::awaitable<void> dispatch(RunContext& context, const Command& command) {
    co_await std::visit([&](const auto& subcommand) { return handle(context, subcommand); }, command);
}

}  // namespace kestrion::cli
