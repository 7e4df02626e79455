#include "gui/text/text_layout.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include <imgui.h>
#include <unicode/utf8.h>

#include "gui/text/text_display_order.hpp"
#include "gui/text/unicode_text.hpp"
#include "gui/text/link_opener.hpp"
#include "gui/text/shown_names.hpp"
#include "gui/text/visible_text.hpp"

namespace kestrion::gui {
namespace {

constexpr float widest_link_tooltip = 640;
// A link of a megabyte is not shown whole: the tooltip would be taller than any screen.
constexpr std::size_t longest_link_tooltip_bytes = 4096;

// A piece that ends a line is laid out without its line end, and the next piece starts a new line.
std::string_view without_line_end(std::string_view piece, bool& breaks) {
    for (const std::string_view end : {"\r\n", "\n", "\u2028", "\u2029"}) {
        if (piece.ends_with(end)) {
            breaks = true;
            return piece.substr(0, piece.size() - end.size());
        }
    }
    return piece;
}

// Stops at the first other character: `rest` may be the megabyte left of a word.
bool only_white_space(std::string_view rest) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(rest.data());
    const auto length = static_cast<std::int32_t>(rest.size());
    for (std::int32_t index = 0; index < length;) {
        UChar32 code_point = 0;
        U8_NEXT(bytes, index, length, code_point);
        if (code_point < 0 || !is_white_space(static_cast<char32_t>(code_point))) return false;
    }
    return true;
}

class LineFiller {
public:
    LineFiller(std::string_view text, float width) : text_(text) {
        layout_.width = width;
        layout_.line_starts.push_back(0);
    }

    void add(const TextPiece& piece) {
        if (ended_by_break_ || paragraph_lines_.empty()) paragraph_lines_.push_back(layout_.line_starts.size() - 1);
        bool breaks = false;
        const auto bytes = without_line_end(piece.text, breaks);
        link_begin_ = link_end_ = 0;
        if (piece.link) link_begin_ = offset_of(bytes), link_end_ = link_begin_ + static_cast<std::uint32_t>(bytes.size());
        if (!bytes.empty()) {
            // A link is judged by its letters: every control in it shows; in prose, the embeddings and
            // overrides (shown_names.hpp).
            marked_ = marked_controls(bytes, piece.link ? MarkedControls::every_control : MarkedControls::embeddings);
            piece_begin_ = offset_of(bytes);
            place(marked_ ? std::string_view(marked_->text) : bytes);
            marked_.reset();
        }
        ended_by_break_ = breaks;
        if (breaks) new_line();
    }

    TextLayout finish() {
        if (paragraph_lines_.empty()) return std::move(layout_);   // an empty text takes no line
        layout_.line_starts.push_back(static_cast<std::uint32_t>(layout_.runs.size()));
        // A line end closing the text opens no line of its own.
        if (ended_by_break_ && layout_.runs_in(layout_.line_count() - 1) == 0) layout_.line_starts.pop_back();
        paragraph_lines_.push_back(layout_.line_count());
        put_in_display_order(text_, layout_, paragraph_lines_);
        return std::move(layout_);
    }

private:
    void place(std::string_view shown) {
        const auto fitting = fitting_start(shown, layout_.width - x_);
        const auto rest = shown.substr(fitting.bytes);
        if (only_white_space(rest)) {
            // It fits, or only white space would pass the edge: that may hang there.
            add_run(shown, fitting.width + line_width_up_to(rest, unlimited_width));
            return;
        }
        if (x_ > 0) new_line();
        while (!shown.empty()) {
            const auto span = fitting_start(shown, layout_.width - x_, true);
            add_run(shown.substr(0, span.bytes), span.width);
            shown.remove_prefix(span.bytes);
            if (!shown.empty()) new_line();
        }
    }

    void add_run(std::string_view part, float width) {
        TextRun run{0, 0, x_, width, link_begin_, link_end_};
        if (!marked_) {
            run.begin = offset_of(part);
            run.end = run.begin + static_cast<std::uint32_t>(part.size());
        } else {
            // Its place in the message is where the marks' controls stand.
            const auto at = static_cast<std::size_t>(part.data() - marked_->text.data());
            run.begin = piece_begin_ + static_cast<std::uint32_t>(marked_->original_offset(at));
            run.end = piece_begin_ + static_cast<std::uint32_t>(marked_->original_offset(at + part.size()));
            run.shown = static_cast<std::int32_t>(layout_.shown_texts.size());
            layout_.shown_texts.emplace_back(part);
        }
        layout_.runs.push_back(run);
        x_ += width;
        layout_.used_width = std::min(std::max(layout_.used_width, x_), layout_.width);
    }

    void new_line() {
        layout_.line_starts.push_back(static_cast<std::uint32_t>(layout_.runs.size()));
        x_ = 0;
    }

    std::uint32_t offset_of(std::string_view part) const { return static_cast<std::uint32_t>(part.data() - text_.data()); }

    std::string_view text_;
    TextLayout layout_;
    float x_ = 0;
    std::uint32_t link_begin_ = 0, link_end_ = 0;
    std::optional<MarkedText> marked_;   // the piece being placed, where it shows controls as marks
    std::uint32_t piece_begin_ = 0;
    bool ended_by_break_ = false;
    std::vector<std::size_t> paragraph_lines_;   // the first line of every paragraph, then the line count
};

// The lines of a layout drawn at `origin` that meet the clip rectangle, as [first, last).
std::pair<std::size_t, std::size_t> lines_in_view(const TextLayout& layout, ImVec2 origin, float line_height) {
    const auto* draw_list = ImGui::GetWindowDrawList();
    const float top = (draw_list->GetClipRectMin().y - origin.y) / line_height;
    const float bottom = (draw_list->GetClipRectMax().y - origin.y) / line_height;
    const auto count = static_cast<float>(layout.line_count());
    const auto first = static_cast<std::size_t>(std::clamp(std::floor(top), 0.0f, count));
    const auto last = static_cast<std::size_t>(std::clamp(std::ceil(bottom), 0.0f, count));
    return {first, std::max(first, last)};
}

// Laying out a long text costs more than a frame may spend, and the answer only changes with the
// text, the width and the font (font_identity): layouts are remembered by a digest of those (and the
// text's size, so a digest that matches by chance never lends offsets past the text's end).
class LayoutMemo {
public:
    const TextLayout& layout(std::string_view text, float width) {
        const auto key = digest(text, width);
        if (const auto known = layouts_.find(key); known != layouts_.end() && known->second.text_size == text.size())
            return known->second.layout;
        if (runs_ >= max_runs) layouts_.clear(), runs_ = 0;
        auto& entry = layouts_[key];
        entry = {text.size(), lay_out_text(text, linked_text(text), width)};
        runs_ += entry.layout.runs.size();
        return entry.layout;
    }

private:
    // Some ten thousand short messages' worth: a busy channel brings a new text with every message,
    // and the runs of a million (some 40 MB with their entries) outlived by far what a view shows.
    static constexpr std::size_t max_runs = std::size_t{1} << 17;

    struct Entry {
        std::size_t text_size = 0;
        TextLayout layout;
    };

    static std::size_t digest(std::string_view text, float width) {
        std::size_t value = std::hash<std::string_view>{}(text);
        const auto mix = [&value](std::size_t part) { value ^= part + 0x9e3779b97f4a7c15ULL + (value << 6) + (value >> 2); };
        mix(std::hash<float>{}(width));
        mix(font_identity());
        return value;
    }

    std::unordered_map<std::size_t, Entry> layouts_;
    std::size_t runs_ = 0;
};

// What a click on a link opens, shown whole while it is hovered: a link drawn over several lines, or
// cut by the view, is still read at once, its controls marked and its letters in stored order.
void link_tooltip(std::string_view address) {
    const auto& style = ImGui::GetStyle();
    const float room = ImGui::GetMainViewport()->WorkSize.x - style.WindowPadding.x * 4;
    const float width = std::max(std::min(room, widest_link_tooltip), ImGui::GetFontSize());
    std::string shown(address.substr(0, longest_link_tooltip_bytes));
    if (shown.size() < address.size()) {
        // Cut between characters, never inside one.
        auto length = static_cast<std::int32_t>(shown.size());
        U8_TRUNCATE_IF_INCOMPLETE(reinterpret_cast<const std::uint8_t*>(shown.data()), 0, length);
        shown.resize(static_cast<std::size_t>(length));
        shown += "…";
    }
    ImGui::BeginTooltip();
    draw_text_layout(shown, lay_out_text(shown, {{shown, true}}, width), {}, Room::used);
    ImGui::EndTooltip();
}

}  // namespace

TextLayout lay_out_text(std::string_view text, const std::vector<TextPiece>& pieces, float width) {
    LineFiller filler(text, width);
    for (const auto& piece : pieces) filler.add(piece);
    return filler.finish();
}

const TextLayout& remembered_text_layout(std::string_view text, float width) {
    static LayoutMemo layouts;
    return layouts.layout(text, width);
}

float text_layout_height(const TextLayout& layout) {
    return static_cast<float>(layout.line_count()) * ImGui::GetTextLineHeight();
}

void draw_text_layout(std::string_view text, const TextLayout& layout, TextLinks links, Room room) {
    const float line_height = ImGui::GetTextLineHeight();
    const auto origin = ImGui::GetCursorScreenPos();
    auto& draw_list = *ImGui::GetWindowDrawList();
    const auto text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    const auto [first, last] = lines_in_view(layout, origin, line_height);
    const auto run_at = [&](std::size_t line, const TextRun& run) {
        return ImVec2{origin.x + run.x, origin.y + static_cast<float>(line) * line_height};
    };
    std::optional<std::uint32_t> hovered_link;
    for (std::size_t line = first; line < last; ++line) {
        for (auto index = layout.line_starts[line]; index < layout.line_starts[line + 1]; ++index) {
            const auto& run = layout.runs[index];
            const auto at = run_at(line, run);
            const bool link = links.opener != nullptr && run.link();
            draw_visible_line(draw_list, at, link ? links.colour : text_colour, layout.run_text(text, run));
            log_drawn_text(at, layout.run_text(text, run));
            if (!link) continue;
            ImGui::SetCursorScreenPos(at);
            ImGui::PushID(static_cast<int>(index));
            const bool clicked = ImGui::InvisibleButton("##link", {std::max(run.width, 1.0f), line_height});
            if (ImGui::IsItemHovered()) hovered_link = run.link_begin;
            ImGui::PopID();
            if (clicked) links.opener->open(std::string(text.substr(run.link_begin, run.link_end - run.link_begin)));
        }
    }
    if (hovered_link) {
        // Every line of the hovered link is underlined: it is one link however many lines it takes.
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        for (std::size_t line = first; line < last; ++line) {
            for (auto index = layout.line_starts[line]; index < layout.line_starts[line + 1]; ++index) {
                const auto& run = layout.runs[index];
                if (run.link_begin != *hovered_link || !run.link()) continue;
                const auto at = run_at(line, run);
                draw_list.AddLine({at.x, at.y + line_height - 1}, {at.x + run.width, at.y + line_height - 1}, links.colour);
            }
        }
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({room == Room::whole ? layout.width : layout.used_width, text_layout_height(layout)});
    if (hovered_link) {
        const auto& run = *std::find_if(layout.runs.begin(), layout.runs.end(), [&](const TextRun& each) { return each.link() && each.link_begin == *hovered_link; });
        link_tooltip(text.substr(run.link_begin, run.link_end - run.link_begin));
    }
}

void visible_wrapped_text(std::string_view value) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    draw_text_layout(value, remembered_text_layout(value, width), {}, Room::used);
}

}  // namespace kestrion::gui
