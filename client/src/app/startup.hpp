#pragma once

#include <string>
#include <vector>

#include "cli/args.hpp"

namespace kestrion::app {

inline constexpr std::string_view invite_link_prefix = "kestrion://join/";

// The whole run after the process set-up: update hand-off, invite link or command line, identity,
// then the desktop application or one subcommand. Returns the exit status; errors propagate.
int run(const std::vector<std::string>& argv, const cli::Environment& environment);

}  // namespace kestrion::app
