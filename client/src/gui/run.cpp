#include "gui/run.hpp"

#include "protocol/core/error.hpp"

namespace kestrion::gui {

void run(const std::string&, SigningKey, const std::optional<std::string>&) {
    throw Error("the desktop application is not part of this build; run a subcommand instead (see kestrion --help)");
}

}  // namespace kestrion::gui
