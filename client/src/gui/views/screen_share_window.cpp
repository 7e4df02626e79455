// "Screen sharing": the share settings, start and stop of the share, and any number of viewers. The
// workers do the capture and playback; this window only starts and stops them.

#include <string>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/placed_window.hpp"
#include "gui/views/text_fields.hpp"
#include "gui/views/widgets.hpp"
#include "gui/views/window_widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr std::uint32_t lowest_bitrate_kbps = 400;
constexpr std::uint32_t highest_bitrate_kbps = 6000;
constexpr float bitrate_slider_width = 220.0f;
constexpr float device_field_width = 220.0f;

struct QualityPreset {
    const char* label;
    std::uint16_t width;
    std::uint16_t height;
};
constexpr QualityPreset quality_presets[] = {{"360p", 640, 360}, {"480p", 854, 480}, {"720p", 1280, 720}};

struct FrameRate {
    const char* label;
    std::uint8_t fps;
};
constexpr FrameRate frame_rates[] = {{"15 FPS", 15}, {"30 FPS", 30}, {"60 FPS", 60}};

// A selectable as wide as its label, so several fit on one row.
bool row_selectable(const char* label, bool selected) {
    ImGui::SameLine();
    return ImGui::Selectable(label, selected, 0, ImVec2(ImGui::CalcTextSize(label).x, 0.0f));
}

void settings(Desktop& desktop) {
    ImGui::TextUnformatted("Share the primary monitor with everyone in this voice channel.");
    ImGui::TextUnformatted("Quality");
    for (const QualityPreset& preset : quality_presets) {
        // Judged by the height alone.
        if (row_selectable(preset.label, desktop.share_height == preset.height)) {
            desktop.share_width = preset.width;
            desktop.share_height = preset.height;
        }
    }
    ImGui::TextUnformatted("Frame rate");
    for (const FrameRate& rate : frame_rates) {
        if (row_selectable(rate.label, desktop.share_fps == rate.fps)) desktop.share_fps = rate.fps;
    }
    slider_with_value("##bitrate", bitrate_slider_width, desktop.share_bitrate_kbps, lowest_bitrate_kbps,
                      highest_bitrate_kbps, [](std::uint32_t kbps) { return std::to_string(kbps) + " kbps"; },
                      "Bitrate");
    ImGui::Checkbox("Include system audio", &desktop.share_system_audio);
    if (desktop.share_system_audio) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Loopback device");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(device_field_width);
        text_field("##loopback-device", desktop.loopback_device);
        weak_text("Use the name shown by FFmpeg's DirectShow audio-device list, commonly Stereo Mix.");
    }
    weak_text("Uses the platform capture backend and low-latency H.264 encoder.");
}

}  // namespace

void screen_share_window(Desktop& desktop, ViewServices& services) {
    if (!desktop.screen_window_open) return;
    desktop.supervise_screen_workers();
    if (!desktop.screen_channel) return;
    const Uuid channel = *desktop.screen_channel;
    CloseButton close(desktop.screen_window_open);
    PlacedWindow window(desktop, services, "Screen sharing", {.opened_from = "Voice channel"});
    if (window.begin(close.open(), ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
        settings(desktop);
        ImGui::Separator();
        if (!desktop.screen_share_worker) {
            // A share where the call is not would keep the user in that channel's keys, silent.
            const bool allowed = desktop.share_allowed_in(channel);
            if (button_if(allowed, "Share my screen")) desktop.start_screen_share(channel);
            if (!allowed) weak_text("Your voice call is in another channel: join this one to share your screen here.");
        } else if (ImGui::Button("Stop sharing")) {
            desktop.stop_screen_share();
        }
        if (ImGui::Button("Watch current share")) desktop.watch_screen_share(channel);
        if (desktop.screen_stop_note) warning_text(*desktop.screen_stop_note);
        // All of it is controls: the windows opened after it leave it in view.
        window.keep_in_view_above_here();
    }
}

}  // namespace kestrion::gui
