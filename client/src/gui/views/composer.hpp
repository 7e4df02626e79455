#pragma once
// The composer under a channel or conversation: attach button, the draft of the current screen, Send,
// and the byte counter with its hint.

namespace kestrion::gui {

class Desktop;
struct ViewServices;

// The height the composer needs, for the panel that hosts it.
float composer_height(ViewServices& services);

void draw_composer(Desktop& desktop, ViewServices& services);

// Hands the files of a finished file dialog to the conversation they were chosen for; called every
// frame, on every screen, so an answer is never left waiting.
void take_chosen_files(Desktop& desktop, ViewServices& services);

}  // namespace kestrion::gui
