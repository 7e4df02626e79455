/*
 * Draws the settings fields for hosting control and for the direct game stream, each bound
 * straight to a member of Desktop, so an edit needs no separate step to apply it. The keyboard
 * policy decides which further option appears: Allow Enter for "safe", a key list for "custom",
 * neither for "full".
 */
#include "gui/views/control_sections.hpp"

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/text_fields.hpp"
#include "gui/views/widgets.hpp"
#include "gui/views/window_widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float address_field_width = 200.0f;
constexpr float policy_choice_width = 110.0f;

// The second word of each pair is what keyboard_policy is compared with below, so the two must be
// changed together.
constexpr WordChoice keyboard_access_choices[] = {
    {"Safe game keys", "safe"}, {"Custom key list", "custom"}, {"Full keyboard", "full"}};

}  // namespace

void host_safety_settings(Desktop& desktop) {
    // Lowers the label to the text line of the framed field beside it; it must come before the
    // label.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Listen on");
    ImGui::SameLine();
    // Holds for the next item only, so it is set again before each field.
    ImGui::SetNextItemWidth(address_field_width);
    text_field("##listen-on", desktop.control_listen_address);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Keyboard access");
    ImGui::SameLine();
    word_choice("##keyboard-access", policy_choice_width, desktop.keyboard_policy, keyboard_access_choices);
    // An option that is not drawn keeps its value, and shows it again when its policy returns.
    if (desktop.keyboard_policy == "safe") {
        ImGui::SameLine();
        ImGui::Checkbox("Allow Enter", &desktop.allow_enter);
    }
    if (desktop.keyboard_policy == "custom") {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Allowed keys");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(address_field_width);
        text_field("##allowed-keys", desktop.allowed_keys);
        weak_text("Comma-separated, for example: w,a,s,d,space,enter");
    }
    weak_text("The global emergency-stop shortcut is Ctrl+Alt+Shift+Pause.");
}

void direct_game_stream_settings(Desktop& desktop) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Viewer address");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(address_field_width);
    text_field("##viewer-address", desktop.direct_video_address);
    // Wrapped to the window rather than widening it.
    weak_wrapped_text("The viewer listens on this UDP address. The host sends one encrypted, low-latency stream "
                      "directly to it.");
}

}  // namespace kestrion::gui
