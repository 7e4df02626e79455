/*
 * Turns argv into Args, or into a ParseExit as soon as help, version or a usage error settles the
 * run. The loop reads root options up to the first subcommand name and hands everything after it
 * to parse_subcommand. The server address is settled last, from the option, then the environment,
 * then the built-in default, so a mistake in the subcommand is reported before an invalid address.
 */
#include "cli/args.hpp"

#include <fmt/format.h>

#include "build_settings.hpp"
#include "cli/help_text.hpp"
#include "cli/subcommand_parser.hpp"
#include "cli/subcommand_table.hpp"
#include "cli/utf8_text.hpp"
#include "cli/value_types.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::cli {
namespace {

constexpr std::string_view server_option = "--server";
constexpr std::string_view server_display = "--server <SERVER>";
constexpr std::string_view server_environment = "KESTRION_URL";

ParseExit help_exit(std::string text) { return {0, std::move(text), ""}; }

// The message goes to standard error with the usage line of the level at which parsing failed,
// which is why callers pass the usage along.
ParseExit usage_exit(std::string_view message, std::string_view usage) {
    return {usage_error_status, "", usage_error_text(message, usage)};
}

// `help`, optionally followed by one subcommand name (or `help` itself).
ParseExit help_subcommand(std::span<const std::string> tokens) {
    if (tokens.empty()) return help_exit(root_help());
    if (tokens.size() > 1) {
        return usage_exit(fmt::format("unexpected argument '{}' found", lossy_utf8(tokens[1])), help_usage);
    }
    if (tokens[0] == "help") return help_exit(help_command_help());
    if (const auto* definition = find_subcommand(tokens[0])) return help_exit(subcommand_help(*definition));
    return usage_exit(fmt::format("unrecognized subcommand '{}'", lossy_utf8(tokens[0])), help_usage);
}

// An empty result means success, with `server` filled; otherwise the caller must return the exit
// it gets.
std::optional<ParseExit> read_server(std::string_view raw, std::string& server) {
    if (auto error = read_text(raw, server))
        return usage_exit(invalid_value_message(raw, server_display, *error), root_usage);
    return std::nullopt;
}

}  // namespace

ParseOutcome parse_args(const std::vector<std::string>& argv, const Environment& environment) {
    // The size check covers an argv without even a program name, where subspan(1) would be out of
    // range.
    const std::span<const std::string> tokens =
        argv.size() > 1 ? std::span(argv).subspan(1) : std::span<const std::string>();
    Args args;
    // Optional, so that an empty value still counts as given: "--server=" goes to read_server and
    // does not fall back to the environment, whereas an empty variable counts as unset.
    std::optional<std::string> given_server;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token == "-h" || token == "--help") return help_exit(root_help());
        if (token == "-V" || token == "--version") return help_exit(version_text());
        // The "=" is part of the prefix, so "--serverx" is not taken for this option and ends as
        // an unexpected argument.
        if (token == server_option || token.starts_with(std::string(server_option) + "=")) {
            if (given_server)
                return usage_exit(fmt::format("the argument '{}' cannot be used multiple times", server_display),
                                  root_usage);
            // Longer than the bare name means the "=" form: for "--server=abc" the value starts at
            // index 9. A value beginning with "-" is accepted only in this form.
            if (token.size() > server_option.size()) {
                given_server = token.substr(server_option.size() + 1);
            } else if (i + 1 < tokens.size() && !tokens[i + 1].starts_with('-')) {
                // Steps over the value, or the next round would read it as a subcommand name.
                given_server = tokens[++i];
            } else {
                return usage_exit(fmt::format("a value is required for '{}' but none was supplied", server_display),
                                  root_usage);
            }
            continue;
        }
        if (token == "--") {
            // The root takes no positional values, so nothing may follow.
            if (i + 1 < tokens.size()) {
                return usage_exit(fmt::format("unexpected argument '{}' found", lossy_utf8(tokens[i + 1])), root_usage);
            }
            break;
        }
        if (token.starts_with('-'))
            return usage_exit(fmt::format("unexpected argument '{}' found", lossy_utf8(token)), root_usage);
        if (token == "help") return help_subcommand(tokens.subspan(i + 1));
        const auto* definition = find_subcommand(token);
        if (definition == nullptr) {
            return usage_exit(fmt::format("unrecognized subcommand '{}'", lossy_utf8(token)), root_usage);
        }
        try {
            auto command = parse_subcommand(*definition, tokens.subspan(i + 1), environment);
            // No command and no error means that the subcommand's help is to be shown.
            if (!command) return help_exit(subcommand_help(*definition));
            args.command = std::move(*command);
        } catch (const Error& error) {
            // Errors from the subcommand's arguments are shown with that subcommand's usage line,
            // not the root's.
            return usage_exit(error.what(), usage_line(*definition));
        }
        break;
    }

    if (given_server) {
        if (auto exit = read_server(*given_server, args.server)) return *exit;
    } else if (auto from_environment = environment(std::string(server_environment));
               from_environment && !from_environment->empty()) {
        if (auto exit = read_server(*from_environment, args.server)) return *exit;
    } else {
        args.server = std::string(build::default_server_url);
    }
    return args;
}

}  // namespace kestrion::cli
