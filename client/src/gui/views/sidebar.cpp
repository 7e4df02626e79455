#include <string>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/navigation_lists.hpp"
#include "gui/views/panels.hpp"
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

std::string participant_line(const protocol::VoiceParticipant& participant) {
    std::string line = "●  " + participant.display_name;
    if (participant.deafened) line += " · deafened";
    else if (participant.muted) line += " · muted";
    if (participant.screen_sharing) line += "  ▣ sharing";
    return line;
}

void direct_message_list(Desktop& desktop, ViewServices& services) {
    ImGui::PushFont(services.fonts.heading);
    text("Direct messages");
    ImGui::PopFont();
    const auto entries = conversation_entries(desktop.dm_conversations);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        auto label = entries[index].peer_name;
        if (entries[index].unread_count != 0) label += "  " + std::to_string(entries[index].unread_count);
        ImGui::PushID(static_cast<int>(index));
        if (text_selectable("##conversation", label, desktop.screen.is_dm(entries[index].id), colour::text))
            desktop.open_dm(entries[index].id);
        ImGui::PopID();
    }
}

void channel_row(Desktop& desktop, const ChannelEntry& entry, std::string_view symbol, int index) {
    const bool unread = entry.unread_count != 0;
    auto label = std::string(symbol) + "  " + entry.name;
    if (unread) label += "   " + std::to_string(entry.unread_count);
    ImGui::PushID(index);
    const bool clicked = text_selectable("##channel", label, desktop.screen.is_channel(entry.id),
                                         unread ? colour::white : colour::muted_text);
    ImGui::PopID();
    if (!clicked) return;
    if (entry.kind == "voice") desktop.open_voice(entry.id);
    else desktop.open_channel(entry.id);
}

void participant_lines(Desktop& desktop, const ChannelEntry& entry, ViewServices& services) {
    const auto cached = desktop.participant_cache.find(entry.id);
    if (cached == desktop.participant_cache.end()) return;
    ImGui::PushID(("voice-" + entry.id.to_string()).c_str());
    ImGui::Indent();
    ImGui::PushFont(services.fonts.small);
    for (const auto& participant : cached->second) text(participant_line(participant));
    ImGui::PopFont();
    ImGui::Unindent();
    ImGui::PopID();
}

void server_channels(Desktop& desktop, ViewServices& services) {
    std::string name = "Server";
    for (const auto& server : desktop.servers)
        if (server.id == *desktop.selected_server) name = server.name;
    {
        FontAt header(services.fonts.heading, header_points);
        text(name);
    }
    ImGui::SameLine();
    ImGui::PushFont(services.fonts.small);
    if (text_button("##manage", "Manage")) desktop.server_settings_open = true;
    ImGui::PopFont();
    hover_text("Server settings");
    ImGui::Separator();

    const auto entries = channel_entries(desktop.channels);
    section_label("TEXT CHANNELS", services);
    const auto text_channels = channels_of_kind(entries, "text");
    for (std::size_t index = 0; index < text_channels.size(); ++index)
        channel_row(desktop, text_channels[index], "#", static_cast<int>(index));
    ImGui::Dummy({0, section_gap});
    section_label("VOICE CHANNELS", services);
    const auto voice_channels = channels_of_kind(entries, "voice");
    ImGui::PushID("voice-rows");
    for (std::size_t index = 0; index < voice_channels.size(); ++index) {
        channel_row(desktop, voice_channels[index], "◖", static_cast<int>(index));
        participant_lines(desktop, voice_channels[index], services);
    }
    ImGui::PopID();
}

}  // namespace

void draw_sidebar(Desktop& desktop, ViewServices& services) {
    if (desktop.selected_server) server_channels(desktop, services);
    else direct_message_list(desktop, services);
}

}  // namespace kestrion::gui
