#include "gui/views/panels.hpp"

namespace kestrion::gui {

void add_server_window(Desktop&, ViewServices&) {}

}  // namespace kestrion::gui
