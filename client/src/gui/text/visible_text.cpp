#include "gui/text/visible_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include <imgui_internal.h>   // for the text log's own entry point only; no internal structure is read
#include <unicode/uchar.h>

#include "gui/text/bidi_text.hpp"
#include "gui/text/combining_marks.hpp"
#include "gui/text/drawn_characters.hpp"
#include "gui/text/presentation_slots.hpp"

namespace kestrion::gui {
namespace {

// Below this code point no character is a combining mark.
constexpr UChar32 first_combining_mark = 0x0300;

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

// Format characters (direction controls, joiners, selectors): they steer others and have no face.
bool has_no_face(UChar32 code_point) {
    return code_point >= first_combining_mark && u_hasBinaryProperty(code_point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// A character as shown_character_at reads it, measured and drawn: a carriage return takes no room. A
// format character takes no room and is not drawn, as the atlas's invisible glyphs say of those it
// holds. A combining mark takes no room whatever the font says: drawn over its base where the atlas has
// it, and not at all where it has not (a spacing replacement glyph after every letter would make a
// stack of marks a line of them).
GlyphStep step_of(const Metrics& metrics, char32_t shown) {
    const auto code_point = static_cast<UChar32>(shown);
    if (code_point == '\r' || has_no_face(code_point)) return {};
    const auto glyph = static_cast<ImWchar>(code_point);
    if (is_combining_mark(shown)) {
        const ImFontGlyph* found = metrics.font->FindGlyphNoFallback(glyph);
        if (found == nullptr) return {0, 0, 0, glyph};
        // A font that gives the mark an advance of its own draws it after the pen: it moves back over the base.
        return {0, glyph, -found->AdvanceX * metrics.scale, glyph};
    }
    return {metrics.font->GetCharAdvance(glyph) * metrics.scale, glyph, 0, glyph};
}

void render_step(ImDrawList& draw_list, const Metrics& metrics, float size, ImVec2 pen, ImU32 colour, const GlyphStep& step,
                 bool telling) {
    if (step.glyph != 0) metrics.font->RenderChar(&draw_list, size, {pen.x + step.offset, pen.y}, colour, step.glyph);
    if (telling && step.wanted != 0) tell_drawn_glyph(*metrics.font, step.wanted);
}

struct Step {
    std::size_t next;
    GlyphStep glyph;
};

// One character of `line` at `offset` (a character and the selector of its form are one glyph, what
// cannot be read is the replacement character).
Step step_at(const Metrics& metrics, std::string_view line, std::size_t offset) {
    const ShownCharacter shown = shown_character_at(line, offset);
    return {shown.next, step_of(metrics, shown.code_point)};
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

// Who draws a text: the toolkit's own calls, which read one glyph per code point, or the steps above,
// which read a character and its selector together.
enum class DrawnBy { toolkit, steps };

// A text as it is drawn: its lines that hold right-to-left letters in display order (a selector stays
// after its character, as combining marks do); then, for the toolkit, characters whose selector changes
// their form as their slots. Slots come last: a private-use character is a left-to-right letter to the
// bidi algorithm, where the emoji it stands for is a neutral.
class ShownText {
public:
    ShownText(std::string_view text, DrawnBy drawn_by) : view_(text) {
        if (needs_display_order(view_)) {
            for_each_line(view_, [this](std::string_view line, std::size_t index) {
                if (index > 0) ordered_ += '\n';
                ordered_ += display_order(line, reads_right_to_left(line));
            });
            view_ = ordered_;
        }
        if (drawn_by == DrawnBy::toolkit && needs_presentation_slots(view_)) {
            slotted_ = with_presentation_slots(view_);
            view_ = slotted_;
        }
    }
    ShownText(const ShownText&) = delete;
    ShownText& operator=(const ShownText&) = delete;
    std::string_view view() const { return view_; }

private:
    std::string ordered_;
    std::string slotted_;
    std::string_view view_;
};

// Whether a text the toolkit draws at `at` shows a line inside the draw list's clip rectangle.
bool shows_in_clip(const ImDrawList& draw_list, ImVec2 at, std::string_view text) {
    const auto clip_min = draw_list.GetClipRectMin();
    const auto clip_max = draw_list.GetClipRectMax();
    const auto lines = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1);
    const float bottom = at.y + lines * ImGui::GetTextLineHeight();
    return clip_min.x < clip_max.x && clip_min.y < clip_max.y && at.x < clip_max.x && at.y < clip_max.y &&
           bottom > clip_min.y;
}

// The start of a long line that can show within the window's width, as drawn.
ShownText visible_start(std::string_view line) {
    return ShownText(line.substr(0, fitting_start(line, width_limit(), true).bytes), DrawnBy::steps);
}

}  // namespace

GlyphStep glyph_step(char32_t shown) { return step_of(current_metrics(), shown); }

void draw_glyph_step(ImDrawList& draw_list, ImVec2 pen, ImU32 colour, const GlyphStep& step) {
    render_step(draw_list, current_metrics(), ImGui::GetFontSize(), pen, colour, step, drawn_report() != DrawnReport::none);
}

std::size_t font_identity() {
    const ImFont* font = ImGui::GetFont();
    std::size_t value = std::hash<const void*>{}(font);
    const auto mix = [&value](std::size_t part) { value ^= part + 0x9e3779b97f4a7c15ULL + (value << 6) + (value >> 2); };
    mix(std::hash<float>{}(ImGui::GetFontSize()));
    mix(static_cast<std::size_t>(font->Glyphs.Size));
    return value;
}

TextSpan fitting_start(std::string_view line, float max_width, bool at_least_one) {
    const auto metrics = current_metrics();
    TextSpan span;
    while (span.bytes < line.size()) {
        const auto step = step_at(metrics, line, span.bytes);
        if (span.width + step.glyph.advance > max_width && !(at_least_one && span.bytes == 0)) break;
        span = {step.next, span.width + step.glyph.advance};
    }
    return span;
}

float line_width_up_to(std::string_view line, float limit) {
    const auto metrics = current_metrics();
    float width = 0;
    for (std::size_t offset = 0; offset < line.size() && width <= limit;) {
        const auto step = step_at(metrics, line, offset);
        width += step.glyph.advance;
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
    const float size = ImGui::GetFontSize();
    // A glyph may reach a little past its advance: one character more on each side is drawn. Each is
    // placed by the same steps that measured the line, so what is drawn is what was laid out.
    float x = std::floor(at.x);
    std::size_t offset = 0;
    while (offset < line.size()) {
        const auto step = step_at(metrics, line, offset);
        if (x + step.glyph.advance * 2 >= clip_min.x) break;
        x += step.glyph.advance;
        offset = step.next;
    }
    // Past the clip's right edge one more character is drawn, with the marks on it.
    const bool telling = drawn_report() != DrawnReport::none;
    int drawn_past_clip = 0;
    while (offset < line.size()) {
        const auto step = step_at(metrics, line, offset);
        if (x > clip_max.x && step.glyph.advance > 0 && ++drawn_past_clip > 1) break;
        render_step(draw_list, metrics, size, {x, at.y}, colour, step.glyph, telling);
        x += step.glyph.advance;
        offset = step.next;
    }
}

void log_drawn_text(ImVec2 at, std::string_view text) { ImGui::LogRenderedText(&at, text.data(), text.data() + text.size()); }

ImVec2 visible_text_size(std::string_view value) {
    if (value.size() <= toolkit_text_bytes) {
        const ShownText shown(value, DrawnBy::toolkit);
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
        const ShownText shown(value, DrawnBy::toolkit);
        draw_list.AddText(at, colour, shown.view().data(), shown.view().data() + shown.view().size());
        if (drawn_report() != DrawnReport::none && shows_in_clip(draw_list, at, shown.view())) tell_drawn_text(shown.view());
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
        const ShownText shown(value, DrawnBy::toolkit);
        ImGui::TextUnformatted(shown.view().data(), shown.view().data() + shown.view().size());
        if (drawn_report() != DrawnReport::none && ImGui::IsItemVisible()) tell_drawn_text(shown.view());
        return;
    }
    const auto at = ImGui::GetCursorScreenPos();
    const auto size = visible_text_size(value);
    draw_visible_text(*ImGui::GetWindowDrawList(), at, ImGui::GetColorU32(ImGuiCol_Text), value);
    log_drawn_text(at, visible_start(value.substr(0, value.find('\n'))).view());
    ImGui::Dummy(size);
}

}  // namespace kestrion::gui
