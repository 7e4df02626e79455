#include "gui/views/composer.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/composer_rules.hpp"
#include "gui/views/field_focus.hpp"
#include "gui/views/text_fields.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float gap_above = 6;
const ImVec2 attach_button_size{38, 38};
constexpr float attach_label_points = 21;
constexpr float text_box_height = 52;
constexpr float text_box_min_width = 120;
constexpr float text_box_width_reserve = 116;   // the attach and Send buttons beside it
const ImVec2 send_button_size{64, 38};
constexpr const char* text_box_id = "##composer-draft";

std::string purpose_of(const Screen& screen) {
    return std::to_string(static_cast<int>(screen.kind)) + ":" + screen.id.to_string();
}

// What the text box saw of Enter in this frame. Enter without Shift sends instead of breaking the line
// (Shift+Enter reaches the draft as a line feed); a draft that may be sent is taken out of the box
// inside ImGui's own callback, so the text ImGui keeps while the box is active is emptied with it. A
// line feed that comes with pasted text is no Enter: it stays in the draft, which is not sent.
struct EnterInBox {
    bool pressed = false;
    std::optional<std::string> taken;
    // A draft put back from outside while the box has the keyboard: the box's own copy gives way to it.
    const std::string* put_back = nullptr;
};

// The toolkit turns a press of Enter into the line feed it filters, as it does each pasted one.
bool enter_key_pressed() {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
}

int watch_enter(ImGuiInputTextCallbackData* data) {
    auto& enter = *static_cast<EnterInBox*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
        if (data->EventChar != '\n' || ImGui::GetIO().KeyShift || !enter_key_pressed()) return 0;
        enter.pressed = true;
        return 1;
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && enter.put_back != nullptr) {
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, enter.put_back->c_str());
        data->SelectionStart = data->SelectionEnd = data->CursorPos = data->BufTextLen;
        enter.put_back = nullptr;
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && enter.pressed && !enter.taken) {
        const std::string_view text(data->Buf, static_cast<std::size_t>(data->BufTextLen));
        if (send_allowed(trimmed_length(text))) {
            enter.taken.emplace(text);
            data->DeleteChars(0, data->BufTextLen);
        }
    }
    return 0;
}

// The box keeps one id on every screen: the toolkit finds the window under the pointer from the frame
// before, so a box of a new id (a new window) could not be clicked in the first frame of a new screen.
// The toolkit keeps its own copy of the active box's text, and its undo steps, and writes the copy back
// every frame: when the screen changes under the box, the box gives up the keyboard and the toolkit's
// copy is dropped, so nothing typed on one screen reaches the draft of another.
void let_go_of_another_screens_typing(const std::string& purpose) {
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const ImGuiID screen_key = ImGui::GetID("##composer-screen");
    const int screen = static_cast<int>(ImHashStr(purpose.c_str()));
    if (storage.GetInt(screen_key) == screen) return;
    storage.SetInt(screen_key, screen);
    const ImGuiID box = ImGui::GetID(text_box_id);
    if (ImGui::GetActiveID() == box) ImGui::ClearActiveID();
    if (ImGuiInputTextState* kept = ImGui::GetInputTextState(box)) kept->ID = 0;
}

void draw_hint_over(const char* hint) {
    const auto min = ImGui::GetItemRectMin();
    const auto& padding = ImGui::GetStyle().FramePadding;
    ImGui::GetWindowDrawList()->AddText({min.x + padding.x, min.y + padding.y}, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                        hint);
}

void draw_status_row(const std::string& draft, ViewServices& services) {
    const auto length = trimmed_length(draft);
    const auto counter = byte_counter_text(length);
    constexpr const char* hint = "Enter to send · Shift+Enter for a new line";
    ImGui::PushFont(services.fonts.small);
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const float counter_width = ImGui::CalcTextSize(counter.c_str(), nullptr, false).x;
    const float hint_width = ImGui::CalcTextSize(hint, nullptr, false).x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float line_start = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(std::max(line_start, right - counter_width - spacing - hint_width));
    weak_text(hint);
    ImGui::SameLine(std::max(line_start, right - counter_width));
    text_coloured(counter, byte_counter_colour(length));
    ImGui::PopFont();
}

}  // namespace

float composer_height(ViewServices& services) {
    const auto& style = ImGui::GetStyle();
    ImGui::PushFont(services.fonts.small);
    const float status_row = ImGui::GetTextLineHeight();
    ImGui::PopFont();
    return gap_above + style.ItemSpacing.y + text_box_height + style.ItemSpacing.y + status_row + style.ItemSpacing.y;
}

void take_chosen_files(Desktop& desktop, ViewServices& services) {
    auto choice = services.file_dialog.take_chosen();
    if (!choice || choice->paths.empty()) return;
    if (choice->purpose != purpose_of(desktop.screen)) {
        desktop.status = "Files not attached: the conversation changed while they were being chosen";
        return;
    }
    for (const auto& path : choice->paths) desktop.send_attachment(path);
}

void draw_composer(Desktop& desktop, ViewServices& services) {
    ImGui::Dummy({0, gap_above});

    {
        FontAt plus(services.fonts.body, attach_label_points);
        if (text_button("##attach", "+", attach_button_size)) services.file_dialog.start(purpose_of(desktop.screen));
    }
    hover_text("Attach image, GIF, or file (max 32 MiB)");
    ImGui::SameLine();

    auto& draft = desktop.drafts[desktop.screen];
    const auto length_before = trimmed_length(draft);
    const float width = std::max(ImGui::GetContentRegionAvail().x - text_box_width_reserve, text_box_min_width);
    EnterInBox enter;
    if (desktop.drafts_put_back.erase(desktop.screen) != 0) {
        // The draft put back is to be edited: the box takes the keyboard, its caret after the text.
        enter.put_back = &draft;
        services.composer_focus.request();
    }
    let_go_of_another_screens_typing(purpose_of(desktop.screen));
    services.composer_focus.before_field(draft);
    multiline_text_field(text_box_id, draft, {width, text_box_height},
                         {.flags = ImGuiInputTextFlags_CallbackCharFilter | ImGuiInputTextFlags_CallbackAlways,
                          .callback = watch_enter,
                          .user_data = &enter,
                          .seen = services.text_seen});
    services.composer_focus.after_field();
    const bool focused = ImGui::IsItemActive();
    if (draft.empty() && !focused) draw_hint_over("Message…  (Shift+Enter for a new line)");

    if (focused && enter.pressed) {
        // The text taken out of the box goes back into the draft for `send`, which empties it again.
        if (enter.taken) desktop.drafts[desktop.screen] = std::move(*enter.taken);
        desktop.send();
    } else {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(colour::accent));
        const bool clicked = text_button("##send", "Send", send_button_size, send_allowed(length_before));
        ImGui::PopStyleColor();
        // A click takes the focus from the box, so ImGui holds no copy of the draft that could come back.
        if (clicked) desktop.send();
    }

    const auto after = desktop.drafts.find(desktop.screen);
    draw_status_row(after == desktop.drafts.end() ? std::string() : after->second, services);
}

}  // namespace kestrion::gui
