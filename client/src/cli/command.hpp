#pragma once
// The parsed subcommand: one alternative per subcommand, in the order of the subcommand list.

#include <variant>

namespace kestrion::cmd {

struct Gui {};

}  // namespace kestrion::cmd

namespace kestrion::cli {

using Command = std::variant<cmd::Gui>;

}  // namespace kestrion::cli
