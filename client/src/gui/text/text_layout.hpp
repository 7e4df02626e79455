#pragma once
// Where the pieces of a message's text go, in the current font: left to right in lines of a given
// width, wrapping between pieces, a piece too long for the room left starting a new line and, when
// longer than a whole line, broken between characters (a link too, every part of it still the link).
// A line end after a piece starts a new line; white space at the end of a line may hang past the edge.
// A line holding right-to-left letters is put into display order afterwards, its words and the runs
// of one level within a word as the bidi algorithm orders them (a paragraph that reads right to left
// then stands against the right edge); runs keep their offsets.
// Runs are byte offsets into the text, so a layout outlives the copy of the text it was made from.
// Measuring is visible_text's; this file also draws a layout with it, links and all, so the lines
// drawn are the lines measured.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "gui/text/linked_text.hpp"

namespace kestrion::gui {

class LinkOpener;

struct TextRun {
    std::uint32_t begin = 0;        // the bytes of the text drawn
    std::uint32_t end = 0;
    float x = 0;                    // from the line's left edge
    float width = 0;
    std::uint32_t link_begin = 0;   // the whole link this run is part of; empty for plain text
    std::uint32_t link_end = 0;
    std::int32_t shown = -1;        // its text as drawn (controls as marks, display order), when that differs
                                    // from its bytes: an index of `shown_texts`
    bool link() const { return link_end > link_begin; }
};

struct TextLayout {
    std::vector<TextRun> runs;
    std::vector<std::uint32_t> line_starts;   // the first run of every line, then the number of runs
    float width = 0;                          // the width it was laid out in
    float used_width = 0;                     // the widest line's
    std::deque<std::string> shown_texts;      // a run's text where it is not its bytes; kept in place as it grows
    std::size_t line_count() const { return line_starts.size() - 1; }
    // What a run draws: its bytes of `text`, or their display order.
    std::string_view run_text(std::string_view text, const TextRun& run) const {
        return run.shown >= 0 ? std::string_view(shown_texts[static_cast<std::size_t>(run.shown)])
                              : text.substr(run.begin, run.end - run.begin);
    }
    std::size_t runs_in(std::size_t line) const { return line_starts[line + 1] - line_starts[line]; }
};

// `pieces` are views into `text`, as `linked_text` gives them.
TextLayout lay_out_text(std::string_view text, const std::vector<TextPiece>& pieces, float width);

// The layout of `text` (split with `linked_text`) at `width` in the current font, remembered: a frame
// asks again for the texts in view, and a long one takes longer to lay out than a frame may spend.
// The reference holds until the next call.
const TextLayout& remembered_text_layout(std::string_view text, float width);

// The height the layout takes, one text line per line.
float text_layout_height(const TextLayout& layout);

// Draws the layout at the cursor and takes its room, as wide as it was laid out in (`Room::whole`, a
// message's column) or as its widest line (`Room::used`, a text among other items): only the lines
// that meet the clip rectangle are drawn, links in the accent colour, each run of a link a button that
// opens the whole link through `links` (with none, links are drawn as plain text).
enum class Room { whole, used };
struct TextLinks {
    LinkOpener* opener = nullptr;
    ImU32 colour = 0;
};
void draw_text_layout(std::string_view text, const TextLayout& layout, TextLinks links, Room room = Room::whole);

// Text wrapped at white space to the room left of the cursor, a word longer than a line broken between
// characters; only the lines in view are drawn.
void visible_wrapped_text(std::string_view value);

}  // namespace kestrion::gui
