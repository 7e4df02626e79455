#include "gui/views/panels.hpp"

namespace kestrion::gui {

void members_window(Desktop&, ViewServices&) {}

}  // namespace kestrion::gui
