#pragma once
// Reads the tokens after a subcommand name by that subcommand's definition.

#include <optional>
#include <span>
#include <string>

#include "cli/argument_definition.hpp"
#include "cli/environment.hpp"

namespace kestrion::cli {

// Empty when the tokens asked for the subcommand's help. A usage error is thrown as kestrion::Error
// whose message is the parser's sentence (the caller adds the usage line).
std::optional<Command> parse_subcommand(const SubcommandDefinition& definition, std::span<const std::string> tokens,
                                        const Environment& environment);

// The message for a value refused by its type, naming the argument and quoting the value.
std::string invalid_value_message(std::string_view raw, std::string_view argument, const ValueError& error);

}  // namespace kestrion::cli
