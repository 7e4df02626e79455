#include "gui/views/panels.hpp"

namespace kestrion::gui {

void server_settings_window(Desktop&, ViewServices&) {}

}  // namespace kestrion::gui
