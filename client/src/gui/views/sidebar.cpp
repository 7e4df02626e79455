#include <string>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/shown_name.hpp"
#include "gui/views/navigation_lists.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/placed_window.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float header_points = 19;
constexpr float section_gap = 8;

void section_label(std::string_view label, ViewServices& services) {
    ImGui::PushFont(services.fonts.small);
    text_coloured(label, colour::muted_text);
    ImGui::PopFont();
}

// A person in a voice channel: the name, then what they do.
std::string participant_state(const protocol::VoiceParticipant& participant) {
    std::string state;
    if (participant.deafened) state += " · deafened";
    else if (participant.muted) state += " · muted";
    if (participant.screen_sharing) state += "  ▣ sharing";
    return state;
}

void direct_message_list(Desktop& desktop, ViewServices& services) {
    ImGui::PushFont(services.fonts.heading);
    text("Direct messages");
    ImGui::PopFont();
    const auto entries = conversation_entries(desktop.dm_conversations);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto& entry = entries[index];
        const std::string unread = entry.unread_count != 0 ? "  " + std::to_string(entry.unread_count) : "";
        const std::string label = fit_name("", entry.peer_name, unread, ImGui::GetContentRegionAvail().x);
        ImGui::PushID(static_cast<int>(index));
        if (text_selectable("##conversation", label, desktop.screen.is_dm(entry.id), colour::text))
            desktop.open_dm(entry.id);
        if (label.find(entry.peer_name) == std::string::npos) hover_text(entry.peer_name);
        ImGui::PopID();
    }
}

void channel_row(Desktop& desktop, const ChannelEntry& entry, std::string_view symbol, int index,
                 ViewServices& services) {
    const bool unread = entry.unread_count != 0;
    const std::string prefix = std::string(symbol) + "  ";
    const std::string count = unread ? "   " + std::to_string(entry.unread_count) : "";
    const std::string label = fit_name(prefix, entry.name, count, ImGui::GetContentRegionAvail().x);
    const bool selected = desktop.screen.is_channel(entry.id);
    // On the accent of a selected row the muted colour is too faint to read.
    const Rgb colour = unread ? colour::white : selected ? colour::text : colour::muted_text;
    ImGui::PushID(index);
    const bool clicked = text_selectable("##channel", label, selected, colour);
    if (label.find(entry.name) == std::string::npos) hover_text(entry.name);
    ImGui::PopID();
    if (!clicked) return;
    if (entry.kind == "voice") {
        desktop.open_voice(entry.id);
        services.windows.raise("Voice channel");
    } else {
        desktop.open_channel(entry.id);
    }
}

void participant_lines(Desktop& desktop, const ChannelEntry& entry, ViewServices& services) {
    const auto cached = desktop.participant_cache.find(entry.id);
    if (cached == desktop.participant_cache.end()) return;
    ImGui::PushID(("voice-" + entry.id.to_string()).c_str());
    ImGui::Indent();
    ImGui::PushFont(services.fonts.small);
    for (std::size_t index = 0; index < cached->second.size(); ++index) {
        ImGui::PushID(static_cast<int>(index));
        const auto& participant = cached->second[index];
        const std::string name = shown_name(participant.display_name);
        const std::string line = fit_name("●  ", name, participant_state(participant), ImGui::GetContentRegionAvail().x);
        text(line);
        if (line.find(name) == std::string::npos) hover_text(name);
        ImGui::PopID();
    }
    ImGui::PopFont();
    ImGui::Unindent();
    ImGui::PopID();
}

void server_channels(Desktop& desktop, ViewServices& services) {
    std::string name = "Server";
    for (const auto& server : desktop.servers)
        if (server.id == *desktop.selected_server) name = shown_name(server.name);
    // The name gets the room that "Manage" leaves, so the only way to the server's settings stays in view.
    ImGui::PushFont(services.fonts.small);
    const float manage_width = ImGui::CalcTextSize("Manage").x + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::PopFont();
    const float name_room = ImGui::GetContentRegionAvail().x - manage_width - ImGui::GetStyle().ItemSpacing.x;
    {
        FontAt header(services.fonts.heading, header_points);
        fitted_text(name, std::nullopt, name_room);
    }
    ImGui::SameLine();
    ImGui::PushFont(services.fonts.small);
    if (text_button("##manage", "Manage")) {
        desktop.server_settings_open = true;
        services.windows.raise("Server settings");
    }
    ImGui::PopFont();
    hover_text("Server settings");
    ImGui::Separator();

    const auto entries = channel_entries(desktop.channels);
    section_label("TEXT CHANNELS", services);
    const auto text_channels = channels_of_kind(entries, "text");
    for (std::size_t index = 0; index < text_channels.size(); ++index)
        channel_row(desktop, text_channels[index], "#", static_cast<int>(index), services);
    ImGui::Dummy({0, section_gap});
    section_label("VOICE CHANNELS", services);
    const auto voice_channels = channels_of_kind(entries, "voice");
    ImGui::PushID("voice-rows");
    for (std::size_t index = 0; index < voice_channels.size(); ++index) {
        channel_row(desktop, voice_channels[index], "◖", static_cast<int>(index), services);
        participant_lines(desktop, voice_channels[index], services);
    }
    ImGui::PopID();
}

}  // namespace

void draw_sidebar(Desktop& desktop, ViewServices& services) {
    // Windows opened from here open beside it.
    const ImVec2 at = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    services.windows.note(sidebar_opener, {at.x, at.y, size.x, size.y}, 0.0f, ImGui::GetFrameCount());
    if (desktop.selected_server) server_channels(desktop, services);
    else direct_message_list(desktop, services);
}

}  // namespace kestrion::gui
