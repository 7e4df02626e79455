#pragma once

#include "gui/run.hpp"

namespace kestrion::app {

// Loads the desktop module that the executable carries and runs the desktop application from it. Only
// this road maps the desktop's libraries; every command and worker runs without them.
void run_desktop(gui::DesktopLaunch launch);

}  // namespace kestrion::app
