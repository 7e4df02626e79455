#pragma once
// The subcommand definitions in four runs of the subcommand list; subcommand_table.cpp joins them.

#include <vector>

#include "cli/argument_definition.hpp"

namespace kestrion::cli::definitions {

std::vector<SubcommandDefinition> local_and_direct_link();             // positions 0-9
std::vector<SubcommandDefinition> servers_and_messages();              // positions 10-33
std::vector<SubcommandDefinition> voice_and_screen();                  // positions 34-45
std::vector<SubcommandDefinition> remote_access_dms_and_signals();     // positions 46-63

// The many subcommands whose one argument is an identifier.
template <typename Alternative, typename Field>
SubcommandDefinition one_positional(std::string_view name, std::string_view id, Field Alternative::*field,
                                    std::string_view description = {}) {
    return Define<Alternative>(name, description).positional(id, field);
}

}  // namespace kestrion::cli::definitions
