#include "gui/views/panels.hpp"

namespace kestrion::gui {

void voice_window(Desktop&, ViewServices&) {}

}  // namespace kestrion::gui
