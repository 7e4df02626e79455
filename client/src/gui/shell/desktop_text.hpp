#pragma once
// The text of the desktop's state that the views draw, noted for the fonts once per frame. Text drawn
// from anywhere else is noted by its view (TextSeen) or, when typed, from the frame's input.

namespace kestrion::gui {

class Desktop;
class FontRebuilder;
struct FrameInput;

void note_desktop_text(const Desktop& desktop, FontRebuilder& fonts);
void note_typed_text(const FrameInput& input, FontRebuilder& fonts);

}  // namespace kestrion::gui
