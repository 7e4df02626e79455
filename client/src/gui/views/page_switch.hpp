#pragma once
// The page switch of the rail's "Servers", the top bar's tabs and their keyboard shortcuts.

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {

// Nothing when `target` is already shown but that no channel is restored over it; otherwise a text
// channel is left (Desktop::leave_channel_screen) and the page left goes onto the history.
void switch_page(Desktop& desktop, const Screen& target);

}  // namespace kestrion::gui
