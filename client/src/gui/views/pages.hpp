#pragma once
// The pages that are not conversations: the server overview, the direct-message list and Settings
// with its debug-log tab.

namespace kestrion::gui {

class Desktop;
struct ViewServices;

// Draws the page of `desktop.screen` when it is Home, DirectMessages or Settings.
void draw_page(Desktop& desktop, ViewServices& services);

void draw_settings_page(Desktop& desktop, ViewServices& services);   // settings_page.cpp

// "Save settings": refuses devices that are no longer listed, else writes voice-settings.json; the
// outcome goes to the status line.
void save_voice_settings_page(Desktop& desktop);

}  // namespace kestrion::gui
