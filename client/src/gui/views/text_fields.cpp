#include "gui/views/text_fields.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "gui/text/bidi_text.hpp"
#include "gui/text/field_line.hpp"
#include "gui/text/presentation_slots.hpp"
#include "gui/text/shown_names.hpp"
#include "gui/views/view_services.hpp"

namespace kestrion::gui {
namespace {

// A longer text is left to the toolkit's drawing: laying out every line of it each frame would cost
// more than the frame has.
constexpr std::size_t longest_field_drawn_by_steps = 64 * 1024;
const ImVec4 unseen{0, 0, 0, 0};
// Where the toolkit draws its caret, from a line's top.
constexpr float caret_top = 0.5f;
constexpr float caret_bottom_gap = 1.5f;

bool drawn_by_steps(std::string_view text) {
    if (text.empty() || text.size() > longest_field_drawn_by_steps) return false;
    return needs_display_order(text) || needs_presentation_slots(text) ||
           marked_controls(text, MarkedControls::embeddings).has_value();
}

// Where the field's text stands this frame, and what it is drawn into.
struct FieldPlace {
    ImDrawList* draw_list = nullptr;
    ImVec2 origin;   // the first line's top left, scrolled
    ImVec4 clip;     // min x, min y, max x, max y
};

// The place of the field just drawn: a multi-line field is a child window of its own, scrolled.
FieldPlace place_of(const char* id, ImGuiID item, bool multiline) {
    const auto& style = ImGui::GetStyle();
    const auto min = ImGui::GetItemRectMin();
    const auto max = ImGui::GetItemRectMax();
    if (!multiline) {
        const ImGuiInputTextState* state = ImGui::GetInputTextState(item);
        const float scroll = state != nullptr && state->ID == item ? state->ScrollX : 0.0f;
        return {ImGui::GetWindowDrawList(), {min.x + style.FramePadding.x - scroll, min.y + style.FramePadding.y},
                {min.x, min.y, max.x, max.y}};
    }
    const std::string name = fmt::format("{}/{}_{:08X}", ImGui::GetCurrentWindow()->Name, id, item);
    ImGuiWindow* child = ImGui::FindWindowByName(name.c_str());
    if (child == nullptr) return {};
    const auto& clip = child->InnerClipRect;
    // The toolkit moves the child's cursor on by the frame padding before it draws the text.
    return {child->DrawList,
            {child->Pos.x + child->WindowPadding.x + style.FramePadding.x - child->Scroll.x,
             child->Pos.y + child->WindowPadding.y + style.FramePadding.y - child->Scroll.y},
            {clip.Min.x, clip.Min.y, clip.Max.x, clip.Max.y}};
}

// The lines of `text`, and for each the place of its first character in the whole text.
struct FieldLines {
    std::vector<std::string_view> lines;
    std::vector<int> first_places;
};

FieldLines lines_of(std::string_view text) {
    FieldLines found;
    int place = 0;
    for (;;) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        found.lines.push_back(line);
        found.first_places.push_back(place);
        if (end == std::string_view::npos) return found;
        // A place is a character: the bytes that do not start one do not count.
        place += static_cast<int>(std::count_if(line.begin(), line.end(), [](char byte) { return (byte & 0xC0) != 0x80; })) + 1;
        text.remove_prefix(end + 1);
    }
}

// The line and the place in it of `place` in the whole text.
std::pair<std::size_t, std::size_t> line_place(const FieldLines& lines, int place) {
    const auto after = std::upper_bound(lines.first_places.begin(), lines.first_places.end(), place);
    const auto line = static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - lines.first_places.begin() - 1, 0));
    return {line, static_cast<std::size_t>(std::max(place - lines.first_places[line], 0))};
}

// A click or a drag in the field puts the caret by the character drawn under the pointer, which the
// toolkit, measuring the text as stored, took for another.
void follow_the_pointer(ImGuiInputTextState& state, const FieldPlace& place, const FieldLines& lines, float line_height) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool clicked = io.MouseClicked[0] && !io.MouseDoubleClicked[0] && ImGui::IsItemHovered();
    const bool dragged = io.MouseDown[0] && !io.MouseClicked[0] && !state.SelectedAllMouseLock &&
                         (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f);
    if (!clicked && !dragged) return;
    const float row = std::floor((io.MousePos.y - place.origin.y) / line_height);
    const auto line = static_cast<std::size_t>(std::clamp(row, 0.0f, static_cast<float>(lines.lines.size() - 1)));
    const FieldLine drawn(lines.lines[line]);
    const int at = lines.first_places[line] + static_cast<int>(drawn.place_at(io.MousePos.x - place.origin.x));
    state.Stb.cursor = at;
    state.Stb.select_end = at;
    if (clicked && !io.KeyShift) state.Stb.select_start = at;
}

// The field's text drawn over the unseen one: its selection, its lines, its caret.
void draw_over(const char* id, ImGuiID item, const std::string& text, bool multiline) {
    const FieldPlace place = place_of(id, item, multiline);
    if (place.draw_list == nullptr) return;
    ImGuiInputTextState* state = ImGui::GetActiveID() == item ? ImGui::GetInputTextState(item) : nullptr;
    if (state != nullptr && state->ID != item) state = nullptr;
    const float line_height = ImGui::GetFontSize();
    const FieldLines lines = lines_of(text);
    if (state != nullptr) follow_the_pointer(*state, place, lines, line_height);
    const int selection_first = state != nullptr ? std::min(state->Stb.select_start, state->Stb.select_end) : 0;
    const int selection_end = state != nullptr ? std::max(state->Stb.select_start, state->Stb.select_end) : 0;
    // The caret shows only in the field being edited.
    const bool has_caret = state != nullptr;
    const auto [caret_line, caret_place] = has_caret ? line_place(lines, state->Stb.cursor) : std::pair<std::size_t, std::size_t>{};
    const auto text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    const auto selection_colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);

    ImDrawList& draw_list = *place.draw_list;
    draw_list.PushClipRect({place.clip.x, place.clip.y}, {place.clip.z, place.clip.w}, true);
    for (std::size_t index = 0; index < lines.lines.size(); ++index) {
        const ImVec2 top{place.origin.x, place.origin.y + static_cast<float>(index) * line_height};
        if (top.y > place.clip.w) break;
        if (top.y + line_height < place.clip.y) continue;
        const FieldLine line(lines.lines[index]);
        const int first = lines.first_places[index];
        if (selection_first < selection_end) {
            const auto from = static_cast<std::size_t>(std::max(selection_first - first, 0));
            const auto to = static_cast<std::size_t>(std::max(selection_end - first, 0));
            for (const auto& [left, right] : line.spans(from, to))
                draw_list.AddRectFilled({top.x + left, top.y}, {top.x + right, top.y + line_height}, selection_colour);
        }
        line.draw(draw_list, top, text_colour);
        if (has_caret && caret_line == index) {
            const float x = std::floor(top.x + line.caret_x(caret_place));
            draw_list.AddLine({x, top.y + caret_top}, {x, top.y + line_height - caret_bottom_gap}, text_colour);
        }
    }
    draw_list.PopClipRect();
}

// Runs `field` (the toolkit's call), unseen where the text is drawn over it, then draws it.
template <typename Field>
bool field_drawn_as_text(const char* id, std::string& text, bool multiline, const FieldOptions& options, Field field) {
    const bool over = drawn_by_steps(text);
    if (over) {
        ImGui::PushStyleColor(ImGuiCol_Text, unseen);
        ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, unseen);
    }
    const bool result = field();
    const ImGuiID item = ImGui::GetItemID();
    if (over) {
        ImGui::PopStyleColor(2);
        draw_over(id, item, text, multiline);
    }
    if (options.seen != nullptr && ImGui::IsItemEdited()) options.seen->note(text);
    return result;
}

}  // namespace

bool text_field(const char* id, std::string& text, const FieldOptions& options) {
    return field_drawn_as_text(id, text, false, options,
                               [&] { return ImGui::InputText(id, &text, options.flags, options.callback, options.user_data); });
}

bool text_field_with_hint(const char* id, const char* hint, std::string& text, const FieldOptions& options) {
    return field_drawn_as_text(id, text, false, options, [&] {
        return ImGui::InputTextWithHint(id, hint, &text, options.flags, options.callback, options.user_data);
    });
}

bool multiline_text_field(const char* id, std::string& text, ImVec2 size, const FieldOptions& options) {
    return field_drawn_as_text(id, text, true, options, [&] {
        return ImGui::InputTextMultiline(id, &text, size, options.flags, options.callback, options.user_data);
    });
}

}  // namespace kestrion::gui
