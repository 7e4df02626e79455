#pragma once
// The command line: the root option --server and an optional subcommand.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command.hpp"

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
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// Parses argv (argv[0] is the program) with `environment` for the fallbacks.
ParseOutcome parse_args(const std::vector<std::string>& argv, const Environment& environment);

// The process environment.
std::optional<std::string> process_environment(const std::string& name);

}  // namespace kestrion::cli
