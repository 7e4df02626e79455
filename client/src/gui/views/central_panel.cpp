#include "gui/views/panels.hpp"

namespace kestrion::gui {

void draw_central_panel(Desktop&, ViewServices&) {}

}  // namespace kestrion::gui
