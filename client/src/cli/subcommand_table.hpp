#pragma once
// The 64 subcommand definitions, in the order of the subcommand list (and of the Command alternatives).

#include <string_view>
#include <vector>

#include "cli/argument_definition.hpp"

namespace kestrion::cli {

// Built once per process.
const std::vector<SubcommandDefinition>& subcommand_definitions();

// Full-name match only; null when there is no such subcommand.
const SubcommandDefinition* find_subcommand(std::string_view name);

}  // namespace kestrion::cli
