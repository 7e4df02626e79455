// "Members": every member of the selected server with presence and role; owners and admins may change
// roles, kick and ban, without confirmation.

#include <algorithm>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/placed_window.hpp"
#include "gui/views/server_role.hpp"
#include "gui/views/widgets.hpp"
#include "gui/views/window_widgets.hpp"

namespace kestrion::gui {

namespace {

// Names and roles come from the server: each gets a column of its own width, cut to it, so that a long
// one never pushes the buttons out of the window.
constexpr float widest_name = 200.0f;
constexpr float widest_role = 70.0f;

float column_width(const std::vector<protocol::Member>& rows, std::string protocol::Member::*field, float widest) {
    float width = 0.0f;
    for (const protocol::Member& member : rows) width = std::max(width, ImGui::CalcTextSize((member.*field).c_str()).x);
    return std::min(width, widest);
}

}  // namespace

void members_window(Desktop& desktop, ViewServices& services) {
    if (!desktop.members_open) return;
    CloseButton close(desktop.members_open);
    PlacedWindow window(desktop, services, "Members", {.opened_from = "Server settings"});
    if (window.begin(close.open())) {
        const std::string own_key = desktop.own_public_key();
        const bool may_manage = can_manage(own_role(desktop.servers, desktop.selected_server));
        const std::optional<Uuid> server = desktop.selected_server;
        // A copy: a click starts a job, and nothing may change the list being drawn.
        const std::vector<protocol::Member> rows = desktop.members;
        const float name_column = column_width(rows, &protocol::Member::display_name, widest_name);
        const float role_column = column_width(rows, &protocol::Member::role, widest_role);
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        for (std::size_t index = 0; index < rows.size(); ++index) {
            const protocol::Member& member = rows[index];
            ImGui::PushID(static_cast<int>(index));
            text_coloured("●", member.online ? colour::positive : colour::offline);
            ImGui::SameLine();
            const float name_left = ImGui::GetCursorPosX();
            fitted_text(member.display_name, std::nullopt, name_column);
            ImGui::SameLine(name_left + name_column + spacing);
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
            fitted_text(member.role, std::nullopt, role_column);
            ImGui::PopStyleColor();
            // The buttons start at one column, after the name and the role of every row.
            bool first_button = true;
            const auto next_button = [&] {
                ImGui::SameLine(first_button ? name_left + name_column + role_column + spacing * 2 : 0.0f);
                first_button = false;
            };
            const MemberActions actions = member_actions(member, own_key, server.has_value(), may_manage);
            if (actions.message) {
                next_button();
                if (ImGui::SmallButton("Message")) desktop.start_dm_job(member.public_key);
            }
            if (actions.new_role && server) {
                next_button();
                if (ImGui::SmallButton(*actions.new_role == "member" ? "Remove admin" : "Make admin")) {
                    desktop.member_role_job(*server, member.public_key, *actions.new_role);
                }
            }
            if (actions.remove && server) {
                next_button();
                if (ImGui::SmallButton("Kick")) desktop.member_kick_job(*server, member.public_key);
                ImGui::SameLine();
                if (ImGui::SmallButton("Ban")) desktop.member_ban_job(*server, member.public_key);
            }
            ImGui::PopID();
        }
    }
}

}  // namespace kestrion::gui
