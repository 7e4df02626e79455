#include "gui/text/visible_text.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <imgui_internal.h>   // for the text log's own entry point only; no internal structure is read

#include "gui/text/bidi_text.hpp"
#include "gui/text/presentation_slots.hpp"

namespace kestrion::gui {
namespace {

// Up to this size the toolkit's own text calls are cheap and bounded, and they keep its baseline
// alignment beside framed items; longer texts take the paths below.
constexpr std::size_t toolkit_text_bytes = 1024;

struct Metrics {
    const ImFont* font;
    float scale;
};

Metrics current_metrics() {
    const ImFont* font = ImGui::GetFont();
    return {font, ImGui::GetFontSize() / font->FontSize};
}

struct Step {
    std::size_t next;
    float advance;
};

// One character of `line` at `offset` as it is drawn (shown_character_at: a character and the selector
// of its form are one glyph); a carriage return takes no room.
Step step_at(const Metrics& metrics, std::string_view line, std::size_t offset) {
    const ShownCharacter shown = shown_character_at(line, offset);
    if (shown.code_point == '\r') return {shown.next, 0};
    return {shown.next, metrics.font->GetCharAdvance(static_cast<ImWchar>(shown.code_point)) * metrics.scale};
}

// Calls `each(line, index)` for every "\n"-separated line of `text`, at least one.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
    std::size_t index = 0;
    for (;;) {
        const auto end = text.find('\n');
        each(text.substr(0, end), index++);
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

float width_limit() { return std::max(ImGui::GetIO().DisplaySize.x, 1.0f); }

// A text as it is drawn: characters whose selector changes their form as their slots, then its lines
// that hold right-to-left letters in display order.
class ShownText {
public:
    explicit ShownText(std::string_view text) : view_(text) {
        if (needs_presentation_slots(text)) {
            slotted_ = with_presentation_slots(text);
            view_ = slotted_;
        }
        if (!needs_display_order(view_)) return;
        for_each_line(view_, [this](std::string_view line, std::size_t index) {
            if (index > 0) storage_ += '\n';
            storage_ += display_order(line, reads_right_to_left(line));
        });
        view_ = storage_;
    }
    ShownText(const ShownText&) = delete;
    ShownText& operator=(const ShownText&) = delete;
    std::string_view view() const { return view_; }

private:
    std::string slotted_;
    std::string storage_;
    std::string_view view_;
};

// The start of a long line that can show within the window's width, as drawn.
ShownText visible_start(std::string_view line) {
    return ShownText(line.substr(0, fitting_start(line, width_limit(), true).bytes));
}

}  // namespace

TextSpan fitting_start(std::string_view line, float max_width, bool at_least_one) {
    const auto metrics = current_metrics();
    TextSpan span;
    while (span.bytes < line.size()) {
        const auto step = step_at(metrics, line, span.bytes);
        if (span.width + step.advance > max_width && !(at_least_one && span.bytes == 0)) break;
        span = {step.next, span.width + step.advance};
    }
    return span;
}

float line_width_up_to(std::string_view line, float limit) {
    const auto metrics = current_metrics();
    float width = 0;
    for (std::size_t offset = 0; offset < line.size() && width <= limit;) {
        const auto step = step_at(metrics, line, offset);
        width += step.advance;
        offset = step.next;
    }
    return width;
}

void draw_visible_line(ImDrawList& draw_list, ImVec2 at, ImU32 colour, std::string_view line) {
    const auto clip_min = draw_list.GetClipRectMin();
    const auto clip_max = draw_list.GetClipRectMax();
    const float line_height = ImGui::GetTextLineHeight();
    if (at.y > clip_max.y || at.y + line_height < clip_min.y || at.x > clip_max.x) return;
    const auto metrics = current_metrics();
    // A glyph may reach a little past its advance: one character more on each side is drawn.
    float x = at.x;
    std::size_t begin = 0;
    float begin_x = x;
    for (std::size_t offset = 0; offset < line.size();) {
        const auto step = step_at(metrics, line, offset);
        if (x + step.advance * 2 >= clip_min.x) break;
        x += step.advance;
        offset = step.next;
        begin = offset;
        begin_x = x;
    }
    std::size_t end = begin;
    while (end < line.size() && x <= clip_max.x) {
        const auto step = step_at(metrics, line, end);
        x += step.advance;
        end = step.next;
    }
    if (end < line.size()) end = step_at(metrics, line, end).next;
    if (begin == end) return;
    std::string_view drawn = line.substr(begin, end - begin);
    std::string slotted;
    if (needs_presentation_slots(drawn)) drawn = slotted = with_presentation_slots(drawn);
    draw_list.AddText(ImGui::GetFont(), ImGui::GetFontSize(), {begin_x, at.y}, colour, drawn.data(),
                      drawn.data() + drawn.size());
}

void log_drawn_text(ImVec2 at, std::string_view text) { ImGui::LogRenderedText(&at, text.data(), text.data() + text.size()); }

ImVec2 visible_text_size(std::string_view value) {
    if (value.size() <= toolkit_text_bytes) {
        const ShownText shown(value);
        return ImGui::CalcTextSize(shown.view().data(), shown.view().data() + shown.view().size(), false);
    }
    const float limit = width_limit();
    ImVec2 size{0, 0};
    for_each_line(value, [&](std::string_view line, std::size_t) {
        size.x = std::max(size.x, std::min(line_width_up_to(visible_start(line).view(), limit), limit));
        size.y += ImGui::GetTextLineHeight();
    });
    return size;
}

void draw_visible_text(ImDrawList& draw_list, ImVec2 at, ImU32 colour, std::string_view value) {
    if (value.size() <= toolkit_text_bytes) {
        const ShownText shown(value);
        draw_list.AddText(at, colour, shown.view().data(), shown.view().data() + shown.view().size());
        return;
    }
    const float line_height = ImGui::GetTextLineHeight();
    const float clip_bottom = draw_list.GetClipRectMax().y;
    for_each_line(value, [&](std::string_view line, std::size_t index) {
        const ImVec2 line_at{at.x, at.y + line_height * static_cast<float>(index)};
        if (line_at.y <= clip_bottom) draw_visible_line(draw_list, line_at, colour, visible_start(line).view());
    });
}

void visible_text(std::string_view value) {
    if (value.size() <= toolkit_text_bytes) {
        const ShownText shown(value);
        ImGui::TextUnformatted(shown.view().data(), shown.view().data() + shown.view().size());
        return;
    }
    const auto at = ImGui::GetCursorScreenPos();
    const auto size = visible_text_size(value);
    draw_visible_text(*ImGui::GetWindowDrawList(), at, ImGui::GetColorU32(ImGuiCol_Text), value);
    log_drawn_text(at, visible_start(value.substr(0, value.find('\n'))).view());
    ImGui::Dummy(size);
}

}  // namespace kestrion::gui
