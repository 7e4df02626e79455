#pragma once
// Text of any length drawn at the cost of what shows. A server may send a name or a message of a
// megabyte in one word; the toolkit's own text calls measure and walk every character and emit a quad
// for every wrapped one, so one such word stalls the frame and fills a draw list with millions of them.
// These helpers measure only as far as a width that matters and emit only characters inside the draw
// list's clip rectangle, in the current font. What they draw is placed by the very steps that measure
// it, so a layout made with them is what shows; combining marks take no room (see visible_text.cpp).
// What they draw they tell the font atlas's keeper, as far as it asks (drawn_characters.hpp).

#include <cstddef>
#include <limits>
#include <string_view>

#include <imgui.h>

namespace kestrion::gui {

// What a measurement made in the current font holds for: the font, its size and how many glyphs it has.
// An atlas built again for characters met since (which then measure as themselves, not as the
// replacement glyph) gives another value, so a remembered measurement is not used past it.
std::size_t font_identity();

// One character as these helpers draw it in the current font (as shown_character_at reads it: a
// presentation slot for a character and its selector): how far it moves the pen, the glyph drawn (0:
// none) at `offset` from the pen, and the glyph looked up, which the atlas's keeper is told of.
struct GlyphStep {
    float advance = 0;
    ImWchar glyph = 0;
    float offset = 0;
    ImWchar wanted = 0;
};
GlyphStep glyph_step(char32_t shown);
// Draws a step's glyph with the pen at `pen` (the line's top), telling it as the helpers tell theirs.
void draw_glyph_step(ImDrawList& draw_list, ImVec2 pen, ImU32 colour, const GlyphStep& step);

// How far a walk along a line of text got: the bytes taken and their width.
struct TextSpan {
    std::size_t bytes = 0;
    float width = 0;
};

// The longest start of `line` (no line ends inside) no wider than `max_width`; with `at_least_one`, a
// first character wider than `max_width` is taken anyway, so a line always moves on.
TextSpan fitting_start(std::string_view line, float max_width, bool at_least_one = false);

// The width of `line`, measured no further than `limit`: the result is at most `limit` plus one
// character.
float line_width_up_to(std::string_view line, float limit);
// A limit no line reaches: line_width_up_to then measures the whole line.
constexpr float unlimited_width = std::numeric_limits<float>::max();

// Draws the characters of `line` whose box meets the draw list's clip rectangle, with its left edge
// at `at`.
void draw_visible_line(ImDrawList& draw_list, ImVec2 at, ImU32 colour, std::string_view line);

// The size ImGui::CalcTextSize gives for `value` (lines split at "\n"), but no line is measured beyond
// the window's width.
ImVec2 visible_text_size(std::string_view value);

// Draws `value` (lines split at "\n") with its top left corner at `at`, only what meets the clip
// rectangle.
void draw_visible_text(ImDrawList& draw_list, ImVec2 at, ImU32 colour, std::string_view value);

// Puts what was drawn at `at` in the toolkit's text log (its copy-to-clipboard), as its own text calls
// do; nothing happens unless a log is open.
void log_drawn_text(ImVec2 at, std::string_view text);

// Like ImGui::TextUnformatted: lines split at "\n", the item as wide as the widest line, but no line
// is measured beyond the window's width and only lines and characters in view are drawn.
void visible_text(std::string_view value);

}  // namespace kestrion::gui
