#include "gui/views/pages.hpp"

#include <string>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/empty_state.hpp"
#include "gui/views/navigation_lists.hpp"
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
    if (text_button("##join", "Join server")) desktop.add_server_mode = "join";
    ImGui::SameLine();
    if (text_button("##create", "Create server")) desktop.add_server_mode = "create";
    ImGui::PopFont();
    ImGui::Dummy({0, toolbar_gap});
    ImGui::Separator();
    if (desktop.servers.empty())
        empty_state("Your conversations, on servers you trust", "Create a private server or join one with an invite from a friend.",
                    services);
    const auto entries = server_entries(desktop.servers);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        ImGui::PushID(static_cast<int>(index));
        const std::string label =
            fit_name("☁  ", entries[index].name, "", server_row_size.x - ImGui::GetStyle().FramePadding.x * 2);
        if (text_button("##server", label, server_row_size)) desktop.open_server(entries[index].id);
        if (label.find(entries[index].name) == std::string::npos) hover_text(entries[index].name);
        ImGui::PopID();
    }
}

void direct_messages_page(Desktop& desktop, ViewServices& services) {
    heading("Direct messages", services);
    if (desktop.dm_conversations.empty())
        empty_state("No direct messages yet", "Start a private conversation from a shared server's Members list.", services);
    const auto entries = conversation_entries(desktop.dm_conversations);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const std::string& name = entries[index].peer_name;
        const std::string unread =
            entries[index].unread_count != 0 ? "  (" + std::to_string(entries[index].unread_count) + ")" : "";
        const std::string label =
            fit_name("", name, unread, ImGui::GetContentRegionAvail().x - ImGui::GetStyle().FramePadding.x * 2);
        ImGui::PushID(static_cast<int>(index));
        if (text_button("##conversation", label)) desktop.open_dm(entries[index].id);
        if (label.find(name) == std::string::npos) hover_text(name);
        ImGui::PopID();
    }
}

}  // namespace

void draw_page(Desktop& desktop, ViewServices& services) {
    switch (desktop.screen.kind) {
    case Screen::Kind::Home: home_page(desktop, services); break;
    case Screen::Kind::DirectMessages: direct_messages_page(desktop, services); break;
    case Screen::Kind::Settings: draw_settings_page(desktop, services); break;
    case Screen::Kind::Channel:
    case Screen::Kind::Dm: break;   // the conversation page draws these
    }
}

}  // namespace kestrion::gui
