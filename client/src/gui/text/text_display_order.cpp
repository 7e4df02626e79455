#include "gui/text/text_display_order.hpp"

#include <algorithm>

#include "gui/text/bidi_text.hpp"
#include "gui/text/unicode_text.hpp"
#include "gui/text/visible_text.hpp"

namespace kestrion::gui {
namespace {

// One paragraph's runs split into their letters and the white space after them, each taking its own
// place on the screen (a space between a right-to-left word and a left-to-right one belongs to
// neither). `line_parts` holds the first part of every line, then the number of parts. The texts are
// what the runs draw; controls shown as marks changed no white space, so a run's white space is the
// same bytes at the end of its text and of its place in the message.
struct ParagraphParts {
    std::vector<TextRun> runs;
    std::vector<std::string_view> texts;
    std::vector<bool> as_written;
    std::vector<std::size_t> line_parts;
};

ParagraphParts paragraph_parts(std::string_view text, TextLayout& layout, std::size_t first_line, std::size_t end_line) {
    ParagraphParts parts;
    const auto add = [&parts](const TextRun& run, std::string_view shown) {
        parts.runs.push_back(run);
        parts.texts.push_back(shown);
        parts.as_written.push_back(run.link());
    };
    for (auto line = first_line; line < end_line; ++line) {
        parts.line_parts.push_back(parts.runs.size());
        for (auto index = layout.line_starts[line]; index < layout.line_starts[line + 1]; ++index) {
            const auto& run = layout.runs[index];
            const auto whole = layout.run_text(text, run);
            const auto trimmed = trim_white_space(whole);
            const auto letters = trimmed.empty() ? std::size_t{0} : static_cast<std::size_t>(trimmed.data() + trimmed.size() - whole.data());
            const auto space = static_cast<std::uint32_t>(whole.size() - letters);
            if (letters > 0) {
                auto part = run;
                part.end = run.end - space;
                if (run.shown >= 0 && space > 0) {
                    // Its own text, without the white space that now stands apart (shown_texts keeps
                    // its strings in place as it grows).
                    part.shown = static_cast<std::int32_t>(layout.shown_texts.size());
                    layout.shown_texts.emplace_back(whole.substr(0, letters));
                }
                add(part, layout.run_text(text, part));
            }
            if (space > 0) {
                auto part = run;
                part.begin = run.end - space;
                part.shown = -1;
                add(part, whole.substr(letters));
            }
        }
    }
    parts.line_parts.push_back(parts.runs.size());
    return parts;
}

// One line's parts in screen order appended to `out`; a right-to-left paragraph's line stands against
// the right edge.
void order_line(TextLayout& layout, const ParagraphParts& parts, const ParagraphOrder& order, std::size_t line,
                bool right_to_left, std::vector<TextRun>& out) {
    const auto first = parts.line_parts[line];
    const auto pieces = order.line(first, parts.line_parts[line + 1]);
    const auto first_out = out.size();
    float x = 0;
    for (const auto& piece : pieces) {
        // A piece of a part keeps the part's place in the message.
        auto run = parts.runs[first + piece.part];
        std::string_view shown = parts.texts[first + piece.part];
        if (piece.shown) {
            run.shown = static_cast<std::int32_t>(layout.shown_texts.size());
            layout.shown_texts.push_back(*piece.shown);
            shown = layout.shown_texts.back();
        }
        run.width = line_width_up_to(shown, unlimited_width);
        run.x = x;
        x += run.width;
        out.push_back(run);
    }
    const float indent = right_to_left ? std::max(layout.width - x, 0.0f) : 0.0f;
    // A line against the right edge takes the whole width.
    if (right_to_left) layout.used_width = layout.width;
    for (auto index = first_out; index < out.size(); ++index) out[index].x += indent;
}

// The lines [first_line, end_line) of one paragraph appended to `out`, in display order when the
// paragraph needs it and as laid out otherwise.
void order_paragraph(std::string_view text, TextLayout& layout, std::size_t first_line, std::size_t end_line,
                     std::vector<TextRun>& runs, std::vector<std::uint32_t>& line_starts) {
    const auto as_laid_out = [&] {
        for (auto line = first_line; line < end_line; ++line) {
            line_starts.push_back(static_cast<std::uint32_t>(runs.size()));
            runs.insert(runs.end(), layout.runs.begin() + layout.line_starts[line], layout.runs.begin() + layout.line_starts[line + 1]);
        }
    };
    const auto first_run = layout.line_starts[first_line];
    const auto end_run = layout.line_starts[end_line];
    if (first_run == end_run) return as_laid_out();
    const auto parts = paragraph_parts(text, layout, first_line, end_line);
    if (std::none_of(parts.texts.begin(), parts.texts.end(), [](std::string_view part) { return needs_display_order(part); }))
        return as_laid_out();
    const ParagraphOrder order(parts.texts, parts.as_written);
    const bool right_to_left = order.right_to_left();
    for (std::size_t line = 0; line + first_line < end_line; ++line) {
        line_starts.push_back(static_cast<std::uint32_t>(runs.size()));
        order_line(layout, parts, order, line, right_to_left, runs);
    }
}

}  // namespace

void put_in_display_order(std::string_view text, TextLayout& layout, const std::vector<std::size_t>& paragraph_lines) {
    if (!needs_display_order(text)) return;
    std::vector<TextRun> runs;
    std::vector<std::uint32_t> line_starts;
    for (std::size_t paragraph = 0; paragraph + 1 < paragraph_lines.size(); ++paragraph) {
        const auto first_line = paragraph_lines[paragraph];
        const auto end_line = std::min(paragraph_lines[paragraph + 1], layout.line_count());
        if (first_line < end_line) order_paragraph(text, layout, first_line, end_line, runs, line_starts);
    }
    line_starts.push_back(static_cast<std::uint32_t>(runs.size()));
    layout.runs = std::move(runs);
    layout.line_starts = std::move(line_starts);
}

}  // namespace kestrion::gui
