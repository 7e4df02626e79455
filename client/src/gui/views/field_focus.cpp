/*
 * Carries typing over the frames in which a field waits for the keyboard. While a request is
 * pending, before_field moves the frame's characters into the text and asks for focus again;
 * after_field drops the request once the field is active. The two must enclose the field directly,
 * as after_field tests the last item drawn.
 */
#include "gui/views/field_focus.hpp"

#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

namespace kestrion::gui {
namespace {

// What a field itself would take of a character: no control characters.
void append_typed(std::string& text, unsigned int character) {
    // Line breaks and tabs go too, so pasting "a", a line break and "b" adds "ab".
    if (character < ' ') return;
    char utf8[5];
    text += ImTextCharToUtf8(utf8, character);
}

}  // namespace

void take_typed_ahead(std::string& text) {
    if (ImGui::IsAnyItemActive()) return;
    ImGuiIO& io = ImGui::GetIO();
    // As the field has it: characters typed with Ctrl are shortcuts, not text.
    if (!io.KeyCtrl || io.KeyAlt) {
        for (const ImWchar character : io.InputQueueCharacters) append_typed(text, character);
    }
    // Emptied so that a field drawn later in this frame cannot take the same characters a second
    // time.
    io.InputQueueCharacters.resize(0);
    const bool ctrl_only = io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
    if (!ctrl_only || !ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_V], false)) return;
    const char* pasted = ImGui::GetClipboardText();
    const char* const end = pasted == nullptr ? nullptr : pasted + std::strlen(pasted);
    // A null clipboard makes both pointers null, so the loop does not run.
    while (pasted != end) {
        unsigned int character = 0;
        pasted += ImTextCharFromUtf8(&character, pasted, end);
        append_typed(text, character);
    }
}

void caret_to_end_when_focused() {
    if (!ImGui::IsItemActivated() || ImGui::GetIO().MouseClicked[ImGuiMouseButton_Left]) return;
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID())) {
        state->ClearSelection();
        state->Stb.cursor = state->CurLenW;
    }
}

void FieldFocus::request_for(int opening) {
    if (opening == requested_for_) return;
    requested_for_ = opening;
    pending_ = true;
}

void FieldFocus::before_field(std::string& text) {
    if (!pending_ || ImGui::IsAnyItemActive()) return;
    take_typed_ahead(text);
    ImGui::SetKeyboardFocusHere();
}

void FieldFocus::after_field() {
    if (!pending_ || !ImGui::IsItemActive()) return;
    pending_ = false;
    caret_to_end_when_focused();
}

}  // namespace kestrion::gui
