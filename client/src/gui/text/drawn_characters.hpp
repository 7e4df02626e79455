#pragma once
// What the drawing helpers (visible_text, text_layout) tell the keeper of the font atlas about the
// characters they draw, as much as the keeper asked for between frames (DrawnReport): in the common
// frame nothing, so that drawing costs one check per text more than it did; after the atlas has let
// characters go, each drawn character it lacks; in the frame after room was made, every one drawn.

#include <string_view>

#include <imgui.h>

#include "gui/text/glyph_demand.hpp"

namespace kestrion::gui {

class DrawnCharacters {
public:
    virtual ~DrawnCharacters() = default;
    // ASCII is never told: the atlas always has it.
    virtual void drawn(char32_t character, GlyphUse use) = 0;
};

// From the next frame on, the drawing helpers tell `keeper` what `report` asks for (null: no one).
void tell_drawn_characters(DrawnCharacters* keeper, DrawnReport report);

// What this frame tells: a helper asks once per text, and tells nothing when it is `none`.
DrawnReport drawn_report();
// The glyph of `character` in `font` was looked up to be drawn (found or not).
void tell_drawn_glyph(const ImFont& font, char32_t character);
// Every character of `text`, as the toolkit draws it in the current font (selector pairs as their
// slots, lines in display order).
void tell_drawn_text(std::string_view text);

}  // namespace kestrion::gui
