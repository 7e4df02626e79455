/*
 * Turns the argument list into one of several ends: an applied update, a device listing, an early
 * parser exit, the desktop or a subcommand. The first two return before any setting is read. After
 * that an invite link or the parser fills the server address and the optional command, the
 * identity is loaded, and the command alone decides between the desktop and a subcommand driven to
 * its end on its own event loop.
 */
#include "app/startup.hpp"

#include <cstdio>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "api/http_client.hpp"
#include "app/desktop_module.hpp"
#include "app/network_timeouts.hpp"
#include "audio/device_listing_apart.hpp"
#include "build_settings.hpp"
#include "cli/dispatch.hpp"
#include "cli/utf8_text.hpp"
#include "identity/identity.hpp"
#include "updater/apply_pending.hpp"

namespace kestrion::app {
namespace {

// An argument that is not valid text is no link, whatever its first bytes: the parser refuses it.
bool is_invite_link(const std::vector<std::string>& argv) {
    return argv.size() >= 2 && argv[1].starts_with(invite_link_prefix) && cli::is_valid_utf8(argv[1]);
}

void write_stream(std::FILE* stream, const std::string& text) {
    if (!text.empty()) {
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fflush(stream);
    }
}

int run_command(const std::string& base_url, const SigningKey& identity, const cli::Command& command) {
    boost::asio::io_context io;
    const api::HttpClient http;
    cli::RunContext context{base_url, identity, io, http};
    // Nothing of the command runs until `io.run()`, which returns once no work is left; a thrown
    // error waits in the future meanwhile.
    auto finished = boost::asio::co_spawn(io, cli::dispatch(context, command), boost::asio::use_future);
    io.run();
    finished.get();  // rethrows the command's error
    return 0;
}

}  // namespace

int run(const std::vector<std::string>& argv, const cli::Environment& environment) {
    if (updater::maybe_apply_pending(argv)) return 0;
    // The desktop's device listing (audio/device_listing_apart.hpp): no command line, no identity.
    if (argv.size() >= 2 && argv[1] == audio::device_listing_switch) return audio::write_device_listing(stdout);
    // Set before `run_command` builds its client, which is given no limits of its own; a malformed
    // variable throws here even for an invite link.
    api::HttpTimeouts::set_process_defaults(timeouts_from_environment(environment));

    std::string base_url;
    std::optional<cli::Command> command;
    std::optional<std::string> invite_link;
    // A link skips the parser, so later arguments are ignored and the server is the built-in one;
    // `command` stays empty, which leads to the desktop below.
    if (is_invite_link(argv)) {
        base_url = std::string(build::default_server_url);
        invite_link = argv[1];
    } else {
        auto outcome = cli::parse_args(argv, environment);
        if (auto* exit = std::get_if<cli::ParseExit>(&outcome)) {
            write_stream(stdout, exit->standard_output);
            write_stream(stderr, exit->standard_error);
            return exit->status;
        }
        auto& args = std::get<cli::Args>(outcome);
        base_url = std::move(args.server);
        command = std::move(args.command);
    }

    // Loaded only after the parser's early exit, so a run that ends there creates no identity.
    SigningKey identity = load_or_create(identity_path());

    if (!command || std::holds_alternative<cmd::Gui>(*command)) {
        run_desktop({std::move(base_url), std::move(identity), std::move(invite_link)});
        return 0;
    }
    return run_command(base_url, identity, *command);
}

}  // namespace kestrion::app
