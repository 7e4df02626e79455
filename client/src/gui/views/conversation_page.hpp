#pragma once
// The page of an open text channel or direct conversation: heading, the older-page loading row, and
// the loaded messages that match the search text. Only the rows in view are drawn.

namespace kestrion::gui {

class Desktop;
struct ViewServices;

// Drawn inside the central panel's scrolling page area. Asks for the next older page while the top
// of the visible part is within 480 points of the content's top.
void draw_conversation_page(Desktop& desktop, ViewServices& services);

}  // namespace kestrion::gui
