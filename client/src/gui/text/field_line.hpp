#pragma once
// One line of an editable text as the message list would draw it: right-to-left runs in display order,
// Arabic joined, brackets mirrored, a character and the selector of its form as one glyph (the colour
// heart of "❤️"), embeddings and overrides as marks (shown_names.hpp). Editing keeps the text in the
// order it is stored, so the line also says where each character stands: the caret before the n-th
// character and the selection are drawn by the characters they belong to, and a click lands on the
// character under it. Places are counted in characters (code points), as the toolkit's editor counts
// them; the line is laid out in the current font, from its left edge.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "gui/text/visible_text.hpp"

namespace kestrion::gui {

class FieldLine {
public:
    explicit FieldLine(std::string_view line);

    float width() const { return width_; }
    std::size_t characters() const { return characters_; }

    // Where the caret stands before the character at `place` (at `characters()`: after the last).
    float caret_x(std::size_t place) const;
    // The place whose caret stands nearest `x`.
    std::size_t place_at(float x) const;
    // The stretches [left, right) that show the characters [first, end), left to right.
    std::vector<std::pair<float, float>> spans(std::size_t first, std::size_t end) const;

    // The glyphs drawn, left to right, as code points (presentation slots and joined forms included).
    std::u32string shown() const;

    // Draws the line with its left edge at `at`.
    void draw(ImDrawList& draw_list, ImVec2 at, ImU32 colour) const;

private:
    // A character and what is drawn with it (the selector of its form, the combining marks on it), or
    // a control drawn as its mark.
    struct Cluster {
        std::size_t first = 0;   // its characters, [first, end)
        std::size_t end = 0;
        bool right_to_left = false;
        float x = 0;             // once placed, left to right
        float width = 0;
        std::vector<GlyphStep> steps;
    };

    // A cluster's edge on the side its reading starts (leading) or ends.
    static float leading_edge(const Cluster& cluster);
    static float trailing_edge(const Cluster& cluster);

    std::vector<Cluster> clusters_;   // in reading order
    std::vector<std::size_t> shown_;  // their indices left to right
    std::size_t characters_ = 0;
    float width_ = 0;
};

}  // namespace kestrion::gui
