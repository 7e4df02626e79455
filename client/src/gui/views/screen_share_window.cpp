#include "gui/views/panels.hpp"

namespace kestrion::gui {

void screen_share_window(Desktop&, ViewServices&) {}

}  // namespace kestrion::gui
