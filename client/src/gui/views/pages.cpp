/*
 * Draws the server overview and the direct-message list, and picks the page that fits the current
 * screen. Both lists build an entry and a fitted label for each row they are asked to draw, and
 * note the id of a clicked row. The matching `Desktop` call comes after the loop, because opening
 * something may change the list that the row callback is still indexing.
 */
#include "gui/views/pages.hpp"

#include <optional>
#include <string>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/empty_state.hpp"
#include "gui/views/navigation_lists.hpp"
#include "gui/views/rows_in_view.hpp"
#include "gui/views/told_apart.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"

namespace kestrion::gui {
namespace {

const ImVec2 server_row_size{280, 40};
constexpr float toolbar_gap = 8;

void heading(std::string_view title, ViewServices& services) {
    ImGui::PushFont(services.fonts.heading);
    text(title);
    ImGui::PopFont();
}

void home_page(Desktop& desktop, ViewServices& services) {
    heading("Servers", services);
    ImGui::PushFont(services.fonts.button);
    // The buttons only record which mode was chosen; nothing is joined or created here.
    if (text_button("##join", "Join server")) desktop.add_server_mode = "join";
    ImGui::SameLine();
    if (text_button("##create", "Create server")) desktop.add_server_mode = "create";
    ImGui::PopFont();
    ImGui::Dummy({0, toolbar_gap});
    ImGui::Separator();
    // Until the first list has come, no servers says nothing about the user's.
    if (!desktop.servers_listed) {
        ImGui::Dummy({0, toolbar_gap});
        weak_text("Loading…");
    } else if (desktop.servers.empty()) {
        empty_state("Your conversations, on servers you trust", "Create a private server or join one with an invite from a friend.",
                    services);
    }
    // Only the rows in view are drawn; a click acts once the list is drawn.
    std::optional<Uuid> clicked;
    draw_rows_in_view(desktop.servers.size(), [&](std::size_t index) {
        const ServerEntry entry = server_entry(desktop.servers[index]);
        // Every row's button has the same "##server" id, so the pushed index is what keeps ImGui
        // from taking the rows for one widget.
        ImGui::PushID(static_cast<int>(index));
        // The text must fit between the paddings on both sides: with a padding of 8, 264 of the
        // 280 points are left.
        const std::string label = fit_name("☁  ", entry.name, "", server_row_size.x - ImGui::GetStyle().FramePadding.x * 2);
        if (text_button("##server", label, server_row_size)) clicked = entry.id;
        // If the label no longer contains the whole name, it was cut to fit, and the full name is
        // offered on hover.
        if (label.find(entry.name) == std::string::npos) hover_text(entry.name);
        ImGui::PopID();
    });
    if (clicked) desktop.open_server(*clicked);
}

void direct_messages_page(Desktop& desktop, ViewServices& services) {
    heading("Direct messages", services);
    if (desktop.dm_conversations.empty())
        empty_state("No direct messages yet", "Start a private conversation from a shared server's Members list.", services);
    // Keeps the id by value, as a reference into `dm_conversations` could dangle once the list
    // changes.
    std::optional<Uuid> clicked;
    draw_rows_in_view(desktop.dm_conversations.size(), [&](std::size_t index) {
        const ConversationEntry entry = conversation_entry(desktop.dm_conversations[index]);
        // Three unread messages give "  (3)", while zero adds nothing to the label.
        const std::string unread = entry.unread_count != 0 ? "  (" + std::to_string(entry.unread_count) + ")" : "";
        const std::string label =
            fit_name("", entry.peer_name, told_apart_suffix(desktop, desktop.dm_conversations[index]) + unread,
                     ImGui::GetContentRegionAvail().x - ImGui::GetStyle().FramePadding.x * 2);
        ImGui::PushID(static_cast<int>(index));
        if (text_button("##conversation", label)) clicked = entry.id;
        if (label.find(entry.peer_name) == std::string::npos) hover_text(entry.peer_name);
        ImGui::PopID();
    });
    if (clicked) desktop.open_dm(*clicked);
}

}  // namespace

void draw_page(Desktop& desktop, ViewServices& services) {
    // Without a default case, a compiler that warns about unhandled enum values can point out a
    // newly added screen kind.
    switch (desktop.screen.kind) {
    case Screen::Kind::Home: home_page(desktop, services); break;
    case Screen::Kind::DirectMessages: direct_messages_page(desktop, services); break;
    case Screen::Kind::Settings: draw_settings_page(desktop, services); break;
    case Screen::Kind::Channel:
    case Screen::Kind::Dm: break;   // the conversation page draws these
    }
}

}  // namespace kestrion::gui
