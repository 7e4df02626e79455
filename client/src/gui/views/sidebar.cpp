/*
 * Draws the sidebar: the channels of the selected server, or the direct-message conversations when
 * no server is selected. Each list goes through draw_rows_in_view, and a row that is clicked is
 * remembered and acted on after the drawing. Voice channels with people in them take more room, so
 * voice_rows works out their heights beforehand and participant_lines must then fill exactly that
 * room. Row data is read from the desktop's lists and its participant_cache in each frame, and
 * windows are brought forward through services.windows.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/shown_name.hpp"
#include "gui/views/told_apart.hpp"
#include "gui/views/navigation_lists.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/placed_window.hpp"
#include "gui/views/rows_in_view.hpp"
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

// A person in a voice channel: the name, then what they do. A listed share known to send nothing is
// said to be so.
std::string participant_state(const protocol::VoiceParticipant& participant, bool sending) {
    std::string state;
    // Deafened hides muted: someone who is both is shown as deafened alone.
    if (participant.deafened) state += " · deafened";
    else if (participant.muted) state += " · muted";
    // sending matters only for a participant listed as sharing.
    if (participant.screen_sharing) state += sending ? "  ▣ sharing" : "  ▣ not sending";
    return state;
}

void direct_message_list(Desktop& desktop, ViewServices& services) {
    ImGui::PushFont(services.fonts.heading);
    text("Direct messages");
    ImGui::PopFont();
    // Only the rows in view are drawn; a click acts once the list is drawn.
    std::optional<Uuid> clicked;
    draw_rows_in_view(desktop.dm_conversations.size(), [&](std::size_t index) {
        const ConversationEntry entry = conversation_entry(desktop.dm_conversations[index]);
        // Three unread messages add "  3" after the name; none add nothing.
        const std::string unread = entry.unread_count != 0 ? "  " + std::to_string(entry.unread_count) : "";
        const std::string label =
            fit_name("", entry.peer_name, told_apart_suffix(desktop, desktop.dm_conversations[index]) + unread,
                     ImGui::GetContentRegionAvail().x);
        ImGui::PushID(static_cast<int>(index));
        // The name is drawn as text and is no part of the id, so two people of the same name still
        // have separate rows.
        if (text_selectable("##conversation", label, desktop.screen.is_dm(entry.id), colour::text)) clicked = entry.id;
        // A label that no longer holds the full name was cut to fit, so the full name is offered
        // on hover.
        if (label.find(entry.peer_name) == std::string::npos) hover_text(entry.peer_name);
        ImGui::PopID();
    });
    // Left until here because the rows are indexed by a count taken before drawing; a list changed
    // halfway could leave an index past its end.
    if (clicked) desktop.open_dm(*clicked);
}

// True when the row was clicked.
bool channel_row(Desktop& desktop, const ChannelEntry& entry, std::string_view symbol, std::size_t index) {
    const bool unread = entry.unread_count != 0;
    const std::string prefix = std::string(symbol) + "  ";
    const std::string count = unread ? "   " + std::to_string(entry.unread_count) : "";
    const std::string label = fit_name(prefix, entry.name, count, ImGui::GetContentRegionAvail().x);
    const bool selected = desktop.screen.is_channel(entry.id);
    // On the accent of a selected row the muted colour is too faint to read.
    const Rgb colour = unread ? colour::white : selected ? colour::text : colour::muted_text;
    ImGui::PushID(static_cast<int>(index));
    const bool clicked = text_selectable("##channel", label, selected, colour);
    if (label.find(entry.name) == std::string::npos) hover_text(entry.name);
    ImGui::PopID();
    return clicked;
}

// Draws one small-font line for each participant. voice_rows reserves room by the same count and
// font, so an extra line, a wrapped one or another font here would shift the rows below and upset
// which rows count as in view.
void participant_lines(const Desktop& desktop, const Uuid& channel,
                       const std::vector<protocol::VoiceParticipant>& participants, ViewServices& services) {
    ImGui::PushID(("voice-" + channel.to_string()).c_str());
    ImGui::Indent();
    ImGui::PushFont(services.fonts.small);
    for (std::size_t index = 0; index < participants.size(); ++index) {
        ImGui::PushID(static_cast<int>(index));
        const auto& participant = participants[index];
        const std::string name = shown_name(participant.display_name);
        const std::string state = participant_state(participant, desktop.shown_sharing(channel, participant));
        // Measured after the indent, so the line is fitted to the narrower room that remains.
        const std::string line = fit_name("●  ", name, state, ImGui::GetContentRegionAvail().x);
        text(line);
        if (line.find(name) == std::string::npos) hover_text(name);
        ImGui::PopID();
    }
    ImGui::PopFont();
    ImGui::Unindent();
    ImGui::PopID();
}

// The voice rows that have participants under them, found from the few channels with people in them
// rather than by looking every row up.
RowsWithSomeTaller voice_rows(const Desktop& desktop, const std::vector<std::size_t>& voice, ViewServices& services) {
    std::vector<Uuid> peopled;
    for (const auto& [channel, participants] : desktop.participant_cache)
        if (!participants.empty()) peopled.push_back(channel);
    // binary_search below needs the ids in order.
    std::sort(peopled.begin(), peopled.end());
    // The height of a channel's own row in the font current at the call, which must be the font
    // the rows are then drawn in.
    const float row_height = ImGui::GetTextLineHeightWithSpacing();
    ImGui::PushFont(services.fonts.small);
    // Measured while the small font is pushed, as participant_lines draws with it.
    const float line_height = ImGui::GetTextLineHeightWithSpacing();
    ImGui::PopFont();
    std::vector<TallerRow> taller;
    if (!peopled.empty()) {
        // Going through the rows in ascending order gives the taller ones in the order
        // RowsWithSomeTaller::offset relies on, since it stops at the first one not above the row
        // asked about.
        for (std::size_t row = 0; row < voice.size(); ++row) {
            const Uuid& id = desktop.channels[voice[row]].id;
            if (!std::binary_search(peopled.begin(), peopled.end(), id)) continue;
            // The id was found among the cache's own keys, so at() does not throw.
            const auto lines = desktop.participant_cache.at(id).size();
            // Three participants at a line height of 17 make the row 51 taller.
            taller.push_back({row, static_cast<float>(lines) * line_height});
        }
    }
    return {voice.size(), row_height, std::move(taller)};
}

// Needs a selected server, which draw_sidebar checks before calling. The heading stays "Server"
// when the list holds no entry with that id.
void server_channels(Desktop& desktop, ViewServices& services) {
    std::string name = "Server";
    for (const auto& server : desktop.servers)
        if (server.id == *desktop.selected_server) name = shown_name(server.name);
    // The name gets the room that "Manage" leaves, so the only way to the server's settings stays in view.
    ImGui::PushFont(services.fonts.small);
    // Measured in the small font because the button is drawn in it; another font would give the
    // name too much or too little room.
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
    // Belongs to the "Manage" button, still the last item drawn.
    hover_text("Server settings");
    ImGui::Separator();

    // Only the rows in view are drawn; a click acts once the lists are drawn.
    std::optional<ChannelEntry> clicked;
    // Both sections hold positions in desktop.channels, not channels, so each row is looked up in
    // two steps.
    const auto [text_channels, voice_channels] = channel_sections(desktop.channels);
    section_label("TEXT CHANNELS", services);
    draw_rows_in_view(text_channels.size(), [&](std::size_t row) {
        ChannelEntry entry = channel_entry(desktop.channels[text_channels[row]]);
        if (channel_row(desktop, entry, "#", row)) clicked = std::move(entry);
    });
    ImGui::Dummy({0, section_gap});
    section_label("VOICE CHANNELS", services);
    // Text and voice rows both count from 0 and share the id "##channel"; this scope keeps the
    // first voice row from clashing with the first text row.
    ImGui::PushID("voice-rows");
    draw_rows_in_view(voice_rows(desktop, voice_channels, services), [&](std::size_t row) {
        ChannelEntry entry = channel_entry(desktop.channels[voice_channels[row]]);
        const bool chosen = channel_row(desktop, entry, "◖", row);
        if (const auto cached = desktop.participant_cache.find(entry.id); cached != desktop.participant_cache.end())
            participant_lines(desktop, entry.id, cached->second, services);
        // The entry is moved away last, since participant_lines still needs its id.
        if (chosen) clicked = std::move(entry);
    });
    ImGui::PopID();
    if (!clicked) return;
    // A voice channel also brings its window forward; a channel of any other kind is just opened.
    if (clicked->kind == "voice") {
        desktop.open_voice(clicked->id);
        services.windows.raise("Voice channel");
    } else {
        desktop.open_channel(clicked->id);
    }
}

}  // namespace

void draw_sidebar(Desktop& desktop, ViewServices& services) {
    // Windows opened from here open beside it.
    const ImVec2 at = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    // Noted anew in each frame, so the stored place follows the sidebar when it is moved or
    // resized.
    services.windows.note(sidebar_opener, {at.x, at.y, size.x, size.y}, 0.0f, ImGui::GetFrameCount());
    if (desktop.selected_server) server_channels(desktop, services);
    else direct_message_list(desktop, services);
}

}  // namespace kestrion::gui
