#include "gui/views/panels.hpp"

namespace kestrion::gui {

void draw_rail(Desktop&, ViewServices&) {}

}  // namespace kestrion::gui
