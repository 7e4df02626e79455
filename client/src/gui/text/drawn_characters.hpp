#pragma once
// What the drawing helpers (visible_text, text_layout) tell the keeper of the font atlas about the
// characters they draw, as much as the keeper asked for between frames (DrawnReport): in the common
// frame, each drawn character it lacks (what is in view comes first); in the frame after room was made,
// every one drawn.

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

// A glyph that keeps its character's room in the line while its pixels are on their way: it draws as a
// blank of the character's own width, and counts as one the atlas lacks.
bool awaits_pixels(const ImFontGlyph& glyph);
// Marks a glyph added without pixels as one that awaits them.
void mark_awaiting_pixels(ImFontGlyph& glyph);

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
