#pragma once
// The panels and floating windows of the desktop, in the order the frame driver draws them. Each one
// lives in the file of its name in this folder.
//
// Panels draw their content inside the panel window that the frame driver has laid out (width, margin,
// fill). Floating windows decide for themselves whether they are shown this frame (their open flag in
// `Desktop`), open their own window with its size rules, and clear their flag when it is closed.

namespace kestrion::gui {

class Desktop;
struct ViewServices;

void draw_rail(Desktop& desktop, ViewServices& services);             // rail.cpp
void draw_sidebar(Desktop& desktop, ViewServices& services);          // sidebar.cpp
void draw_central_panel(Desktop& desktop, ViewServices& services);    // central_panel.cpp

void switcher_window(Desktop& desktop, ViewServices& services);         // switcher_window.cpp: "Jump to"
void add_server_window(Desktop& desktop, ViewServices& services);       // add_server_window.cpp
void members_window(Desktop& desktop, ViewServices& services);          // members_window.cpp
void server_settings_window(Desktop& desktop, ViewServices& services);  // server_settings_window.cpp
void control_window(Desktop& desktop, ViewServices& services);          // control_window.cpp: "Remote control"
void screen_share_window(Desktop& desktop, ViewServices& services);     // screen_share_window.cpp
void voice_window(Desktop& desktop, ViewServices& services);            // voice_window.cpp

}  // namespace kestrion::gui
