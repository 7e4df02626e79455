#include "gui/views/shortcuts.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/page_switch.hpp"

namespace kestrion::gui {

ShortcutFlags shortcut_test(const FrameInput& input) {
    ShortcutFlags pressed;
    for (const FrameEvent& event : input.events) {
        const auto* key = std::get_if<KeyEvent>(&event);
        if (key == nullptr || key->action == InputAction::release) continue;
        const bool control = (key->modifiers & GLFW_MOD_CONTROL) != 0;
        const bool alt = (key->modifiers & GLFW_MOD_ALT) != 0;
        pressed.switcher |= control && key->key == GLFW_KEY_K;
        pressed.direct_messages |= control && key->key == GLFW_KEY_D;
        pressed.settings |= control && key->key == GLFW_KEY_COMMA;
        pressed.back |= alt && key->key == GLFW_KEY_LEFT;
        pressed.escape |= key->key == GLFW_KEY_ESCAPE;
    }
    return pressed;
}

void keep_typed_text_on_escape(const ShortcutFlags& pressed) {
    ImGuiIO& io = ImGui::GetIO();
    // The toolkit's own Escape in a text field puts back the text the field held when it got the focus,
    // so it never sees the key: Escape leaves the field with what was typed, and the shortcuts do the rest.
    io.KeyMap[ImGuiKey_Escape] = -1;
    if (pressed.escape && io.WantTextInput) ImGui::SetWindowFocus(nullptr);
}

void apply_shortcuts(Desktop& desktop, const ShortcutFlags& pressed) {
    if (pressed.switcher) {
        desktop.switcher_open = true;
        desktop.switcher_query.clear();
    } else if (pressed.direct_messages) {
        switch_page(desktop, Screen::DirectMessages());
    } else if (pressed.settings) {
        switch_page(desktop, Screen::Settings());
    } else if (pressed.back) {
        if (!desktop.history.empty()) desktop.go_back();
    }

    if (!pressed.escape) return;
    if (desktop.switcher_open) {
        desktop.switcher_open = false;
    } else if (desktop.add_server_mode) {
        desktop.add_server_mode.reset();
    } else if (desktop.members_open || desktop.control_window_open || desktop.server_settings_open) {
        desktop.members_open = false;
        desktop.control_window_open = false;
        desktop.server_settings_open = false;
    } else if (!desktop.search_query.empty()) {
        desktop.search_query.clear();
    }
}

}  // namespace kestrion::gui
