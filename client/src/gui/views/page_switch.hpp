#pragma once
// The page switch of the rail's "Servers", the top bar's tabs and their keyboard shortcuts.

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {

// Nothing when `target` is already shown; otherwise leaving a text channel stops its long poll (a new
// navigation generation), and the page left goes onto the history.
void switch_page(Desktop& desktop, const Screen& target);

}  // namespace kestrion::gui
