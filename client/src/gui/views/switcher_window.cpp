#include "gui/views/panels.hpp"

namespace kestrion::gui {

void switcher_window(Desktop&, ViewServices&) {}

}  // namespace kestrion::gui
