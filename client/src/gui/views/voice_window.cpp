// "Voice channel": join and leave the call of one voice channel, mute, deafen, per-participant volume
// and the soundboard. The running worker hears of every change through the control file.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/desktop/audio_device_listing.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/shown_name.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/view_colours.hpp"
#include "gui/views/placed_window.hpp"
#include "gui/views/push_to_talk.hpp"
#include "gui/views/view_services.hpp"
#include "gui/text/visible_text.hpp"
#include "gui/views/widgets.hpp"
#include "gui/views/window_widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float volume_slider_width = 140.0f;
constexpr float default_volume = 1.0f;
constexpr float loudest_volume = 2.0f;
constexpr float widest_label = 260.0f;   // a participant's name and state, cut to it

struct SoundboardButton {
    const char* label;
    std::uint8_t clip;
};
constexpr SoundboardButton soundboard_buttons[] = {{"Air horn", 1}, {"Applause", 2}, {"Alert", 3}};

// "1.00": two decimals, beside the slider, whose grab would cover digits drawn inside it.
std::string volume_text(float volume) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(volume));
    return text;
}

// What the server holds of the participant. A share holds a membership without a call, and a call
// of the sharer's is not told apart from it: a sharer is said to share, never to listen, and a listed
// share known to send nothing is said to be so.
const char* state_word(const protocol::VoiceParticipant& participant, bool sending) {
    if (participant.deafened) return "deafened";
    if (participant.muted) return "muted";
    if (participant.screen_sharing) return sending ? "sharing" : "not sending";
    return "listening";
}

// Where the call stands, as its worker reports it: connected only once it can carry sound.
void call_heading(const Desktop& desktop, const OwnCall& call) {
    switch (call.beat.stage()) {
    case audio::VoiceCallStage::connected:
        text("Connected · " + std::to_string(desktop.voice_participants.size()) + " participant(s)");
        break;
    case audio::VoiceCallStage::reconnecting:
        text_coloured("Reconnecting…", colour::status_text);
        break;
    case audio::VoiceCallStage::waiting_for_keys:
        // The first listed member is the one the call asks: the worker orders the list as the server does.
        if (!desktop.voice_participants.empty()) {
            text_coloured("Waiting for " + shown_name(desktop.voice_participants.front().display_name) + "'s keys…",
                          colour::status_text);
            break;
        }
        [[fallthrough]];
    case audio::VoiceCallStage::starting:
    case audio::VoiceCallStage::connecting:
        text_coloured("Connecting…", colour::status_text);
        break;
    }
}

void call_body(Desktop& desktop, const Uuid& channel, const ViewServices& services) {
    call_heading(desktop, *desktop.own_call);
    const bool mute_changed = ImGui::Checkbox("Mute", &desktop.muted);
    ImGui::SameLine();
    const bool deafen_changed = ImGui::Checkbox("Deafen", &desktop.deafened);
    if (mute_changed || deafen_changed) desktop.change_voice_state(channel);
    ImGui::Separator();

    const std::vector<protocol::VoiceParticipant> rows = desktop.voice_participants;
    std::vector<std::string> labels;
    float label_column = 0.0f;
    for (const auto& participant : rows) {
        const char* state = state_word(participant, desktop.shown_sharing(channel, participant));
        labels.push_back(fit_name("", participant.display_name, std::string(" · ") + state, widest_label));
        label_column = std::max(label_column, ImGui::CalcTextSize(labels.back().c_str()).x);
    }
    // The sliders form one column, whatever the length of each name.
    const float slider_column = ImGui::GetCursorPosX() + label_column + ImGui::GetStyle().ItemSpacing.x;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const protocol::VoiceParticipant& participant = rows[index];
        ImGui::PushID(static_cast<int>(index));
        ImGui::AlignTextToFramePadding();
        text(labels[index]);
        if (labels[index].find(participant.display_name) == std::string::npos) hover_text(participant.display_name);
        ImGui::SameLine(slider_column);
        // A participant seen for the first time gets full volume; only a slider change rewrites the file.
        float& volume = desktop.volumes.try_emplace(participant.public_key, default_volume).first->second;
        if (slider_with_value("##volume", volume_slider_width, volume, 0.0f, loudest_volume, volume_text, "Volume")) {
            desktop.write_voice_controls();
        }
        ImGui::PopID();
    }

    ImGui::Separator();
    ImGui::TextUnformatted("Soundboard");
    for (std::size_t index = 0; index < std::size(soundboard_buttons); ++index) {
        if (index > 0) ImGui::SameLine();
        if (ImGui::Button(soundboard_buttons[index].label)) desktop.press_soundboard(soundboard_buttons[index].clip);
    }
    if (services.fonts.small) ImGui::PushFont(services.fonts.small);
    ImGui::TextUnformatted("Sent through the encrypted voice channel.");
    if (services.fonts.small) ImGui::PopFont();
    ImGui::Separator();
    if (ImGui::Button("Leave voice")) desktop.leave_voice(channel);
}

// The user's call goes on in another channel than the one this window shows: the window says where and
// can end it there, so a live microphone is never out of sight behind "Join voice".
void call_elsewhere(Desktop& desktop) {
    const OwnCall& call = *desktop.own_call;
    std::string where = "another voice channel";
    if (call.server == desktop.selected_server) {
        for (const auto& each : desktop.channels) {
            if (each.id == call.channel) where = shown_name(each.name);
        }
    }
    wrapped_text("You are in voice in " + where + ".");
    if (ImGui::Button("Leave voice##elsewhere")) desktop.leave_voice(call.channel);
}

}  // namespace

void voice_window(Desktop& desktop, ViewServices& services) {
    const bool shown = desktop.voice_window_open && desktop.voice_channel;
    // The control file follows the push-to-talk key only while this window is shown; without it a held
    // key counts as let go, so closing the window never leaves the microphone sending.
    apply_push_to_talk(desktop, shown ? services.input : nullptr);
    if (!shown) return;
    const Uuid channel = *desktop.voice_channel;
    // Beside the sidebar, so its participant lines stay in view, and above the composer, as every
    // floating window is, so that the user can write while talking.
    CloseButton close(desktop.voice_window_open);
    PlacedWindow window(desktop, services, "Voice channel");
    if (window.begin(close.open(), ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
        if (desktop.calling_in(channel)) {
            call_body(desktop, channel, services);
        } else {
            ImGui::TextUnformatted("Join to see participants in this voice channel.");
            if (desktop.own_call) call_elsewhere(desktop);
            if (desktop.voice_stop_note) warning_text(*desktop.voice_stop_note);
            for (const auto& warning : audio_device_warnings(desktop)) warning_text(warning);
            if (ImGui::Button("Join voice")) desktop.join_voice(channel);
        }
        if (ImGui::Button("Screen sharing…")) {
            desktop.screen_channel = channel;
            desktop.screen_server = desktop.voice_server;
            desktop.screen_window_open = true;
            services.windows.raise("Screen sharing");
        }
        // All of it is controls: the windows opened after it leave it in view.
        window.keep_in_view_above_here();
    }
}

}  // namespace kestrion::gui
