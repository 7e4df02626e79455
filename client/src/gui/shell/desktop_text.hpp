#pragma once
// The text that enters the desktop, noted for the fonts once, as it comes: the records of every job
// result (ResultTextNotes, the desktop's result observer), what the user types and pastes, and what
// the desktop starts with. Each frame notes only the few short lines the desktop writes itself (the
// status line, the device names): ASCII nearly always, which costs a word comparison each. Text a view
// draws from anywhere else is noted by that view (TextSeen).

#include "gui/desktop/result_observer.hpp"
#include "gui/text/glyph_demand.hpp"

namespace kestrion::gui {

class Desktop;
class FontRebuilder;
struct FrameInput;

class ResultTextNotes final : public ResultObserver {
public:
    explicit ResultTextNotes(GlyphNotes& fonts) : fonts_(fonts) {}
    void saw(const ResultData& result) override;

private:
    GlyphNotes& fonts_;
};

// The settings and the invite link the desktop opens with.
void note_starting_text(const Desktop& desktop, GlyphNotes& fonts);
void note_desktop_lines(const Desktop& desktop, GlyphNotes& fonts);
void note_typed_text(const FrameInput& input, FontRebuilder& fonts);

}  // namespace kestrion::gui
