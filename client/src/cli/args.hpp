#pragma once
// The command line: the root option --server and an optional subcommand.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command.hpp"
#include "cli/environment.hpp"

namespace kestrion::cli {

struct Args {
    std::string server;
    std::optional<Command> command;
};

// Help, version and usage errors end the run: the text for each stream and the exit status.
struct ParseExit {
    int status = 0;
    std::string standard_output;
    std::string standard_error;
};

using ParseOutcome = std::variant<Args, ParseExit>;

inline constexpr int usage_error_status = 2;

// Parses argv (argv[0] is the program; the others are operating-system strings, not necessarily UTF-8)
// with `environment` for the fallbacks.
ParseOutcome parse_args(const std::vector<std::string>& argv, const Environment& environment);

}  // namespace kestrion::cli
