#include "gui/views/window_widgets.hpp"

#include <imgui.h>

#include "gui/text/visible_text.hpp"

namespace kestrion::gui {

void FlowRow::place(float width) {
    // Judged before the item is put beside the last one: a move there and back would leave the
    // window's content reaching past its edge, and a window that fits its content would widen.
    if (!first_) {
        const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width;
        if (right <= ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x) ImGui::SameLine();
    }
    first_ = false;
}

// A small button keeps the side padding of a normal one; only its height shrinks.
void FlowRow::place_button(const char* label) {
    place(ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2);
}

void FlowRow::place_checkbox(const char* label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    place(ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x);
}

void FlowRow::place_text(std::string_view text) {
    place(visible_text_size(text).x);
}

void word_choice(const char* id, float width, std::string& stored, std::span<const WordChoice> choices) {
    ImGui::SetNextItemWidth(width);
    if (!ImGui::BeginCombo(id, stored.c_str())) return;
    for (const WordChoice& choice : choices) {
        if (ImGui::Selectable(choice.label, stored == choice.word)) stored = choice.word;
    }
    ImGui::EndCombo();
}

bool button_if(bool enabled, const char* label) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    return clicked && enabled;
}

}  // namespace kestrion::gui
