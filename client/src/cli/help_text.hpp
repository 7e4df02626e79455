#pragma once
// The parser's own texts: help screens, usage lines and usage-error reports.

#include <string>
#include <string_view>

#include "cli/argument_definition.hpp"

namespace kestrion::cli {

inline constexpr std::string_view program_name = "kestrion";
inline constexpr std::string_view program_about = "Kestrion Messenger command-line client";
inline constexpr std::string_view root_usage = "kestrion [OPTIONS] [COMMAND]";
inline constexpr std::string_view help_usage = "kestrion help [COMMAND]";

std::string root_help();
std::string help_command_help();
std::string subcommand_help(const SubcommandDefinition& definition);
std::string version_text();

// "kestrion voice-call [OPTIONS] <SERVER_ID> <CHANNEL_ID>"; hidden arguments are left out.
std::string usage_line(const SubcommandDefinition& definition);

// What standard error receives for a usage error: the message, the usage line and a pointer to help.
std::string usage_error_text(std::string_view message, std::string_view usage);

}  // namespace kestrion::cli
