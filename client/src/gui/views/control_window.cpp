#include "gui/views/panels.hpp"

namespace kestrion::gui {

void control_window(Desktop&, ViewServices&) {}

}  // namespace kestrion::gui
