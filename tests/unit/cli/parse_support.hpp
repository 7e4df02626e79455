/*
 * Runs the command-line parser in-process and checks its result against a table row. A row pairs
 * arguments and an environment table with either the expected command and server or a fragment of
 * the refusal message. The check feeds the row to the parser through a lookup that reads only that
 * table, then compares by outcome. Rows are built during static initialization, so the id and key
 * strings here must stay ahead of the tables that use them.
 */
#pragma once
// Helpers for the command-line tables: run the parser on argv and an environment table, and build the
// values the cases expect.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "build_settings.hpp"
#include "cli/args.hpp"

namespace kestrion::cli::testing {

using EnvironmentTable = std::map<std::string, std::string>;

inline const std::string server_id = "67e55044-10b1-426f-9247-bb680e5fe0c8";
inline const std::string channel_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline const std::string request_id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// Public-key texts: 43 base64url characters. The second begins with "-", as one key in 64 does.
inline const std::string key = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";
// Differs from `key` only in its first character, so both have the same length and a differing
// result comes from the leading hyphen.
inline const std::string hyphen_key = "-1qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";

inline Uuid uuid(const std::string& text) {
    auto parsed = Uuid::parse(text);
    // The case tables call this while static objects are being initialized, so a mistyped id there
    // ends the program before a test runs.
    if (!parsed) throw std::invalid_argument("bad test UUID " + text);
    return *parsed;
}

inline cmd::SocketAddress address(const std::string& ip, unsigned short port) {
    return {boost::asio::ip::make_address(ip), port};
}

// Takes the arguments by value because the program name is inserted in front, and the table row
// must stay unchanged.
inline ParseOutcome parse(std::vector<std::string> arguments, const EnvironmentTable& environment = {}) {
    arguments.insert(arguments.begin(), "kestrion");
    return parse_args(arguments, [&](const std::string& name) -> std::optional<std::string> {
        auto found = environment.find(name);
        // Only a missing name gives nullopt. A variable set to "" is passed on as an empty string,
        // so treating it as absent is left to the parser.
        if (found == environment.end()) return std::nullopt;
        return found->second;
    });
}

// A case either parses to a command (with a server) or is refused with a message containing `refusal`.
struct Accepted {
    std::optional<Command> command;
    std::string server = std::string(build::default_server_url);
};
struct Refused {
    std::string refusal;
};
using Expected = std::variant<Accepted, Refused>;

struct ParseCase {
    std::string name;
    std::vector<std::string> arguments;
    Expected expected;
    EnvironmentTable environment = {};
};

inline void check_case(const ParseCase& c) {
    SCOPED_TRACE(c.name);
    const ParseOutcome outcome = parse(c.arguments, c.environment);
    if (const auto* accepted = std::get_if<Accepted>(&c.expected)) {
        const auto* args = std::get_if<Args>(&outcome);
        if (args == nullptr) {
            const auto& exit = std::get<ParseExit>(outcome);
            ADD_FAILURE() << "refused with status " << exit.status << ": " << exit.standard_error
                          << exit.standard_output;
            return;
        }
        EXPECT_EQ(args->server, accepted->server);
        // Must be fatal: the lines below dereference both optionals on the strength of this
        // comparison.
        ASSERT_EQ(args->command.has_value(), accepted->command.has_value());
        if (accepted->command) {
            // Compared before the values so that a wrong subcommand is reported apart from a wrong
            // field.
            EXPECT_EQ(args->command->index(), accepted->command->index());
            EXPECT_TRUE(*args->command == *accepted->command);
        }
        return;
    }
    const auto& refused = std::get<Refused>(c.expected);
    const auto* exit = std::get_if<ParseExit>(&outcome);
    ASSERT_NE(exit, nullptr) << "accepted, but should be refused with: " << refused.refusal;
    // A refusal is more than its message: status 2, nothing on standard output, and an error line
    // followed by usage on standard error.
    EXPECT_EQ(exit->status, 2);
    EXPECT_TRUE(exit->standard_output.empty());
    EXPECT_TRUE(exit->standard_error.starts_with("error: ")) << exit->standard_error;
    EXPECT_NE(exit->standard_error.find(refused.refusal), std::string::npos) << exit->standard_error;
    EXPECT_NE(exit->standard_error.find("\nUsage: kestrion"), std::string::npos) << exit->standard_error;
}

}  // namespace kestrion::cli::testing
