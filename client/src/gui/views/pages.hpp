#pragma once
// The pages that are not conversations: the server overview, the direct-message list and Settings
// with its debug-log tab.

namespace kestrion::gui {

class Desktop;
struct ViewServices;

// Draws the page of `desktop.screen` when it is Home, DirectMessages or Settings.
void draw_page(Desktop& desktop, ViewServices& services);

void draw_settings_page(Desktop& desktop, ViewServices& services);   // settings_page.cpp

}  // namespace kestrion::gui
