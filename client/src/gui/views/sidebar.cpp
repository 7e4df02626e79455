#include "gui/views/panels.hpp"

namespace kestrion::gui {

void draw_sidebar(Desktop&, ViewServices&) {}

}  // namespace kestrion::gui
