#include <string>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/empty_state.hpp"
#include "gui/views/navigation_lists.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/unicode_text.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float window_width = 420;
constexpr float distance_from_top = 72;

// The results, chosen with the pointer: a click closes the switcher and goes there.
void results(Desktop& desktop, const std::string& query, ViewServices& services) {
    const auto channels = switcher_channels(desktop.channels, query);
    const auto conversations = switcher_conversations(desktop.dm_conversations, query);
    const auto servers = switcher_servers(desktop.servers, query);
    const float width = ImGui::GetContentRegionAvail().x;
    int index = 0;
    for (const auto& channel : channels) {
        ImGui::PushID(index++);
        const bool voice = channel.kind == "voice";
        if (text_button("##result", std::string(voice ? "◖" : "#") + "  " + channel.name, {width, 0})) {
            desktop.switcher_open = false;
            if (voice) desktop.open_voice(channel.id);
            else desktop.open_channel(channel.id);
        }
        ImGui::PopID();
    }
    for (const auto& conversation : conversations) {
        ImGui::PushID(index++);
        if (text_button("##result", "@  " + conversation.peer_name, {width, 0})) {
            desktop.switcher_open = false;
            desktop.open_dm(conversation.id);
        }
        ImGui::PopID();
    }
    for (const auto& server : servers) {
        ImGui::PushID(index++);
        if (text_button("##result", "☁  " + server.name, {width, 0})) {
            desktop.switcher_open = false;
            desktop.open_server(server.id);
        }
        ImGui::PopID();
    }
    if (!query.empty() && channels.empty() && conversations.empty() && servers.empty())
        empty_state("No matches", "Try a server, channel, or friend's name.", services);
}

}  // namespace

void switcher_window(Desktop& desktop, ViewServices& services) {
    if (!desktop.switcher_open) return;
    const auto* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos({viewport->WorkPos.x + viewport->WorkSize.x * 0.5f, viewport->WorkPos.y + distance_from_top},
                            ImGuiCond_Always, {0.5f, 0.0f});
    ImGui::SetNextWindowSize({window_width, 0}, ImGuiCond_Always);
    bool open = true;
    if (ImGui::Begin("Jump to", &open, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove)) {
        ImGui::SetNextItemWidth(-1);
        // Typing always goes to the field, but a result being pressed keeps the pointer until it is let go.
        if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
        ImGui::InputTextWithHint("##switcher-query", "Search servers, channels, or direct messages…", &desktop.switcher_query);
        weak_text("Ctrl+K · Escape to close");
        ImGui::Separator();
        results(desktop, prepare_query(desktop.switcher_query), services);
    }
    ImGui::End();
    if (!open) desktop.switcher_open = false;
}

}  // namespace kestrion::gui
