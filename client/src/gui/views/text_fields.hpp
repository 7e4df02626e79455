#pragma once
// The toolkit's text fields, showing what they hold as the message list shows it. The toolkit draws a
// field's characters left to right as stored, one glyph each: Arabic typed into the composer read
// backwards and unjoined, and "❤️" was a white text heart. Where a field's text needs more than that
// (right-to-left letters, the selector of a character's form, an embedding or override), the toolkit
// still edits it, in stored order, but draws it unseen, and the field's lines are drawn over it with
// the message list's own steps (field_line.hpp), the caret and the selection by the characters they
// belong to; a click or a drag places the caret by the character drawn under the pointer.

#include <string>

#include <imgui.h>

namespace kestrion::gui {

class TextSeen;

// What every field takes beyond its id and text; `seen`, when given, learns the text whenever it
// changes, so the atlas gets what typing alone does not tell it (a character and its selector as one).
struct FieldOptions {
    ImGuiInputTextFlags flags = 0;
    ImGuiInputTextCallback callback = nullptr;
    void* user_data = nullptr;
    TextSeen* seen = nullptr;
};

// As ImGui::InputText, InputTextWithHint and InputTextMultiline: true when the text changed (or, with
// ImGuiInputTextFlags_EnterReturnsTrue, when Enter was pressed).
bool text_field(const char* id, std::string& text, const FieldOptions& options = {});
bool text_field_with_hint(const char* id, const char* hint, std::string& text, const FieldOptions& options = {});
bool multiline_text_field(const char* id, std::string& text, ImVec2 size, const FieldOptions& options = {});

}  // namespace kestrion::gui
