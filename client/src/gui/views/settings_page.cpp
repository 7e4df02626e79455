/*
 * Draws the settings page as two tabs, the settings proper and the worker log, with
 * desktop.show_debug_log deciding which one shows. The controls write straight into
 * desktop.voice_settings, so an edit is held in memory at once, while the save button goes through
 * save_voice_settings_page, which first checks both chosen devices against the current device
 * lists. A refusal is told through desktop.status. The log tab shows the text that
 * desktop.worker_log_tail holds, and draw_settings_page tells that object in each frame whether
 * the tab is on show.
 */
#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include <imgui.h>

#include "build_settings.hpp"
#include "gui/desktop/audio_device_listing.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/views/device_choice.hpp"
#include "gui/views/pages.hpp"
#include "gui/views/text_fields.hpp"
#include "gui/views/update_jobs.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"
#include "gui/views/window_widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr std::int32_t threshold_min_db = -80;
constexpr std::int32_t threshold_max_db = -10;
constexpr float threshold_slider_width = 240;

// The drop-down's closed face shows the stored name as text, never as a label of ours. The face is
// placed from the cursor and drawn in the page's own list: once the list is open, the last item and the
// current window are the list's.
void device_list(const char* id, std::string& choice, const std::vector<std::string>& devices) {
    // At most 320 wide, and narrower when the page is: 500 free gives 320, 200 free gives 200.
    const float width = std::min(ImGui::GetContentRegionAvail().x, 320.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max{min.x + width, min.y + ImGui::GetFrameHeight()};
    auto* draw_list = ImGui::GetWindowDrawList();
    const auto& padding = ImGui::GetStyle().FramePadding;
    // The arrow at the right is a square as wide as the frame is high, so the name gets the rest
    // less the padding on both sides: with width 320, frame height 24 and padding 8 that is 320 -
    // 24 - 16 = 280.
    const std::string face = fit_to_width(choice, width - ImGui::GetFrameHeight() - padding.x * 2);
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo(id, "");
    // The whole name is offered on hover when the face had to cut it. This comes before any list
    // row is drawn, while the closed drop-down is still the last item.
    if (!open && face != choice) hover_text(choice);
    // Keeps the name off the arrow; the final true intersects this with the clip already in force,
    // so the face does not spill out of the page either.
    draw_list->PushClipRect(min, {max.x - ImGui::GetFrameHeight(), max.y}, true);
    draw_list->AddText({min.x + padding.x, min.y + padding.y}, ImGui::GetColorU32(ImGuiCol_Text), face.data(),
                       face.data() + face.size());
    draw_list->PopClipRect();
    // EndCombo belongs only to a BeginCombo that returned true, so a closed list leaves here, with
    // its face already drawn.
    if (!open) return;
    const auto choices = device_choices(devices);
    for (std::size_t index = 0; index < choices.size(); ++index) {
        // The rows share the id "##device", so the index is what tells them apart.
        ImGui::PushID(static_cast<int>(index));
        if (text_selectable("##device", choices[index], choices[index] == choice, colour::text)) choice = choices[index];
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void voice_settings(Desktop& desktop) {
    // A reference, not a copy: the lists, boxes and fields below change the desktop's own
    // settings.
    auto& settings = desktop.voice_settings;
    // Both lists start at one column, past the longer of the two labels.
    const float list_column = ImGui::GetCursorPosX() +
                              std::max(ImGui::CalcTextSize("Microphone").x, ImGui::CalcTextSize("Output device").x) +
                              ImGui::GetStyle().ItemSpacing.x;
    // Lowers the label to the baseline of the framed drop-down beside it.
    ImGui::AlignTextToFramePadding();
    text("Microphone");
    ImGui::SameLine(list_column);
    device_list("##microphone-device", settings.microphone, desktop.input_devices);
    ImGui::AlignTextToFramePadding();
    text("Output device");
    ImGui::SameLine(list_column);
    device_list("##output-device", settings.output, desktop.output_devices);
    if (ImGui::Button("Refresh audio devices")) refresh_audio_devices(desktop);
    // Wrapped to the page: at the smallest window these sentences are wider than it.
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour::warning));
    if (desktop.audio_error) wrapped_text("Audio devices unavailable: " + *desktop.audio_error);
    for (const auto& warning : audio_device_warnings(desktop)) wrapped_text(warning);
    ImGui::PopStyleColor();

    ImGui::Checkbox("Push to talk", &settings.push_to_talk);
    // Shows the key field or the threshold slider, whichever the mode uses; the value of the
    // hidden one is left as it was.
    if (settings.push_to_talk) {
        ImGui::AlignTextToFramePadding();
        text("Push-to-talk key");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(120);
        text_field("##push-to-talk-key", settings.push_to_talk_key);
    } else {
        text("Voice activation");
        slider_with_value("##threshold", threshold_slider_width, settings.activation_threshold, threshold_min_db,
                          threshold_max_db, [](std::int32_t db) { return std::to_string(db) + " dB"; }, "Threshold");
    }
    ImGui::Checkbox("Noise suppression", &settings.noise_suppression);
    ImGui::Checkbox("Event sounds (messages, voice, screen share, calls)", &settings.sound_effects);
    if (ImGui::Button("Save settings")) save_voice_settings_page(desktop);
    weak_wrapped_text("Devices are discovered on launch and can be refreshed after plugging in new hardware.");
}

void settings_tab(Desktop& desktop) {
    weak_text("Kestrion " + std::string(build::version));
    // Called whatever the flag says, so that EndDisabled below has its partner even if the click
    // changes checking_updates in between.
    ImGui::BeginDisabled(desktop.checking_updates);
    // ImGui takes the id from "###" onwards, so the button stays the same item while its wording
    // changes.
    if (ImGui::Button(desktop.checking_updates ? "Checking for updates…###check-updates" : "Check for updates###check-updates"))
        start_manual_update_check(desktop);
    ImGui::EndDisabled();
    ImGui::Separator();
    strong_text("Voice");
    voice_settings(desktop);
}

void debug_log_tab(Desktop& desktop, ViewServices& services) {
    weak_wrapped_text("Voice and screen-share worker output. Secret values are never written here.");
    // The newest read of the log's tail (worker_log_tail.hpp): the frame never waits on the log's disk.
    auto tail = desktop.worker_log_tail->text();
    // Copies the same text that the field below shows in this frame.
    if (ImGui::Button("Copy log")) copy_to_clipboard(tail, desktop.status);
    ImGui::SameLine();
    if (ImGui::Button("Clear log")) desktop.clear_worker_log_later();
    // text_seen is optional and may be null.
    if (services.text_seen != nullptr) services.text_seen->note(tail);
    // Monospace, as logs are read: columns line up and look-alike characters differ.
    ImGui::PushFont(services.fonts.mono);
    // Takes the height left on the page but never less than 120: 300 left gives 300, 50 left gives
    // 120.
    multiline_text_field("##debug-log", tail, {-1, std::max(ImGui::GetContentRegionAvail().y, 120.0f)},
                         {.flags = ImGuiInputTextFlags_ReadOnly});
    ImGui::PopFont();
}

}  // namespace

void save_voice_settings_page(Desktop& desktop) {
    const auto& settings = desktop.voice_settings;
    // Both devices must pass: if either is missing from its list, nothing is saved and the choices
    // stay on the page to be changed.
    if (!device_choice_available(settings.microphone, desktop.input_devices) ||
        !device_choice_available(settings.output, desktop.output_devices)) {
        desktop.status = "A selected audio device is no longer available. Refresh devices or use System default.";
        return;
    }
    // Said once the file is written: "Voice settings saved", or why it failed.
    desktop.keep_voice_settings();
}

void draw_settings_page(Desktop& desktop, ViewServices& services) {
    // Both tabs read the one flag, so exactly one is selected. A click here changes it before the
    // second tab is drawn.
    if (text_selectable("##page-settings", "Settings", !desktop.show_debug_log, colour::text, true))
        desktop.show_debug_log = false;
    ImGui::SameLine();
    if (text_selectable("##page-debug-log", "Debug log", desktop.show_debug_log, colour::text, true))
        desktop.show_debug_log = true;
    // Told after both tabs have handled their clicks and before debug_log_tab reads the text, so
    // it hears of a switch in the frame of the click.
    desktop.worker_log_tail->shown(desktop.show_debug_log);
    if (desktop.show_debug_log) debug_log_tab(desktop, services);
    else settings_tab(desktop);
}

}  // namespace kestrion::gui
