#include <algorithm>
#include <string>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/text/unicode_text.hpp"
#include "gui/views/empty_state.hpp"
#include "gui/views/field_focus.hpp"
#include "gui/views/navigation_lists.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/rows_in_view.hpp"
#include "gui/views/text_fields.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float switcher_width = 420;
constexpr float distance_from_top = 72;

// One result as wide as the window, its name cut to the button (whole while hovered).
bool result_button(std::string_view symbol, const std::string& name, float width) {
    const float padding = ImGui::GetStyle().FramePadding.x * 2;
    const std::string label = fit_name(symbol, name, "", width - padding);
    const bool clicked = text_button("##result", label, {width, 0});
    if (label.find(name) == std::string::npos) hover_text(name);
    return clicked;
}

// The results, chosen with the pointer: a click closes the switcher and goes there.
void results(Desktop& desktop, const std::string& query, ViewServices& services) {
    const auto channels = switcher_channels(desktop.channels, query);
    const auto conversations = switcher_conversations(desktop.dm_conversations, query);
    const auto servers = switcher_servers(desktop.servers, query);
    const float width = ImGui::GetContentRegionAvail().x;
    // One list of the three groups in turn, of which only the results in view are drawn.
    const std::size_t first_conversation = channels.size();
    const std::size_t first_server = first_conversation + conversations.size();
    draw_rows_in_view(first_server + servers.size(), [&](std::size_t index) {
        ImGui::PushID(static_cast<int>(index));
        if (index < first_conversation) {
            const auto& channel = channels[index];
            const bool voice = channel.kind == "voice";
            if (result_button(std::string(voice ? "◖" : "#") + "  ", channel.name, width)) {
                desktop.switcher_open = false;
                if (voice) desktop.open_voice(channel.id);
                else desktop.open_channel(channel.id);
            }
        } else if (index < first_server) {
            const auto& conversation = conversations[index - first_conversation];
            if (result_button("@  ", conversation.peer_name, width)) {
                desktop.switcher_open = false;
                desktop.open_dm(conversation.id);
            }
        } else {
            const auto& server = servers[index - first_server];
            if (result_button("☁  ", server.name, width)) {
                desktop.switcher_open = false;
                desktop.open_server(server.id);
            }
        }
        ImGui::PopID();
    });
    if (!query.empty() && channels.empty() && conversations.empty() && servers.empty())
        empty_state("No matches", "Try a server, channel, or friend's name.", services);
}

}  // namespace

void switcher_window(Desktop& desktop, ViewServices& services) {
    if (!desktop.switcher_open) return;
    const auto* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos({viewport->WorkPos.x + viewport->WorkSize.x * 0.5f, viewport->WorkPos.y + distance_from_top},
                            ImGuiCond_Always, {0.5f, 0.0f});
    ImGui::SetNextWindowSize({switcher_width, 0}, ImGuiCond_Always);
    // Many results scroll inside the main window rather than running past its bottom edge.
    ImGui::SetNextWindowSizeConstraints({switcher_width, 0}, {switcher_width, std::max(viewport->WorkSize.y - distance_from_top, 0.0f)});
    bool open = true;
    if (ImGui::Begin("Jump to", &open, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove)) {
        ImGui::SetNextItemWidth(-1);
        // Typing always goes to the field, but a result being pressed keeps the pointer until it is let go.
        if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
        take_typed_ahead(desktop.switcher_query);
        text_field_with_hint("##switcher-query", "Search servers, channels, or direct messages…", desktop.switcher_query,
                             {.seen = services.text_seen});
        caret_to_end_when_focused();
        weak_text("Ctrl+K · Escape to close");
        ImGui::Separator();
        results(desktop, prepare_query(desktop.switcher_query), services);
    }
    ImGui::End();
    if (!open) desktop.switcher_open = false;
}

}  // namespace kestrion::gui
