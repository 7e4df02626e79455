#include "gui/text/text_display_order.hpp"

#include <algorithm>

#include "gui/text/bidi_text.hpp"
#include "gui/text/unicode_text.hpp"
#include "gui/text/visible_text.hpp"

namespace kestrion::gui {
namespace {

enum class LineOrder { as_laid_out, left_to_right, right_to_left };

std::string_view run_bytes(std::string_view text, const TextRun& run) { return text.substr(run.begin, run.end - run.begin); }

// How each line is to be ordered, from the direction of the paragraph it belongs to.
std::vector<LineOrder> line_orders(std::string_view text, const TextLayout& layout,
                                   const std::vector<std::size_t>& paragraph_lines) {
    std::vector<LineOrder> orders(layout.line_count(), LineOrder::as_laid_out);
    for (std::size_t paragraph = 0; paragraph + 1 < paragraph_lines.size(); ++paragraph) {
        const auto first_line = paragraph_lines[paragraph];
        const auto end_line = std::min(paragraph_lines[paragraph + 1], layout.line_count());
        if (first_line >= end_line) continue;
        const auto first_run = layout.line_starts[first_line];
        const auto end_run = layout.line_starts[end_line];
        if (first_run == end_run) continue;
        const auto begin = layout.runs[first_run].begin;
        const auto paragraph_text = text.substr(begin, layout.runs[end_run - 1].end - begin);
        if (!needs_display_order(paragraph_text)) continue;
        const auto order = reads_right_to_left(paragraph_text) ? LineOrder::right_to_left : LineOrder::left_to_right;
        std::fill(orders.begin() + static_cast<std::ptrdiff_t>(first_line), orders.begin() + static_cast<std::ptrdiff_t>(end_line),
                  order);
    }
    return orders;
}

// One line's runs in screen order appended to `out`, each run's letters and the white space after
// them taking their own places (a space between a right-to-left word and a left-to-right one belongs
// to neither).
void order_line(std::string_view text, TextLayout& layout, std::size_t line, bool right_to_left, std::vector<TextRun>& out) {
    std::vector<TextRun> parts;
    std::vector<std::string_view> words;
    for (auto index = layout.line_starts[line]; index < layout.line_starts[line + 1]; ++index) {
        const auto& run = layout.runs[index];
        const auto whole = run_bytes(text, run);
        const auto trimmed = trim_white_space(whole);
        const auto letters = trimmed.empty() ? std::size_t{0} : static_cast<std::size_t>(trimmed.data() + trimmed.size() - whole.data());
        if (letters > 0) {
            parts.push_back(run);
            parts.back().end = run.begin + static_cast<std::uint32_t>(letters);
            words.push_back(whole.substr(0, letters));
        }
        if (letters < whole.size()) {
            parts.push_back(run);
            parts.back().begin = run.begin + static_cast<std::uint32_t>(letters);
            words.push_back(whole.substr(letters));
        }
    }
    const auto order = word_order(words, right_to_left);
    const auto first_out = out.size();
    float x = 0;
    for (const auto word : order.visual) {
        auto run = parts[word];
        if (order.right_to_left[word] || needs_display_order(words[word])) {
            run.shown = static_cast<std::int32_t>(layout.shown_texts.size());
            layout.shown_texts.push_back(display_order(words[word], order.right_to_left[word]));
        }
        run.width = line_width_up_to(layout.run_text(text, run), unlimited_width);
        run.x = x;
        x += run.width;
        out.push_back(run);
    }
    const float indent = right_to_left ? std::max(layout.width - x, 0.0f) : 0.0f;
    // A line against the right edge takes the whole width.
    if (right_to_left) layout.used_width = layout.width;
    for (auto index = first_out; index < out.size(); ++index) out[index].x += indent;
}

}  // namespace

void put_in_display_order(std::string_view text, TextLayout& layout, const std::vector<std::size_t>& paragraph_lines) {
    const auto orders = line_orders(text, layout, paragraph_lines);
    if (std::all_of(orders.begin(), orders.end(), [](LineOrder order) { return order == LineOrder::as_laid_out; })) return;
    std::vector<TextRun> runs;
    std::vector<std::uint32_t> line_starts;
    for (std::size_t line = 0; line < orders.size(); ++line) {
        line_starts.push_back(static_cast<std::uint32_t>(runs.size()));
        if (orders[line] == LineOrder::as_laid_out) {
            runs.insert(runs.end(), layout.runs.begin() + layout.line_starts[line], layout.runs.begin() + layout.line_starts[line + 1]);
            continue;
        }
        order_line(text, layout, line, orders[line] == LineOrder::right_to_left, runs);
    }
    line_starts.push_back(static_cast<std::uint32_t>(runs.size()));
    layout.runs = std::move(runs);
    layout.line_starts = std::move(line_starts);
}

}  // namespace kestrion::gui
