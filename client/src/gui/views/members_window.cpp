// "Members": every member of the selected server with presence and role; owners and admins may change
// roles, kick and ban, without confirmation.

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/server_role.hpp"
#include "gui/views/widgets.hpp"
#include "gui/views/window_widgets.hpp"

namespace kestrion::gui {

void members_window(Desktop& desktop, ViewServices&) {
    if (!desktop.members_open) return;
    CloseButton close(desktop.members_open);
    if (ImGui::Begin("Members", close.open())) {
        const std::string own_key = desktop.own_public_key();
        const bool may_manage = can_manage(own_role(desktop.servers, desktop.selected_server));
        const std::optional<Uuid> server = desktop.selected_server;
        // A copy: a click starts a job, and nothing may change the list being drawn.
        const std::vector<protocol::Member> rows = desktop.members;
        for (std::size_t index = 0; index < rows.size(); ++index) {
            const protocol::Member& member = rows[index];
            ImGui::PushID(static_cast<int>(index));
            text_coloured("●", member.online ? colour::positive : colour::offline);
            ImGui::SameLine();
            text(member.display_name);
            ImGui::SameLine();
            weak_text(member.role);
            const MemberActions actions = member_actions(member, own_key, server.has_value(), may_manage);
            if (actions.message) {
                ImGui::SameLine();
                if (ImGui::SmallButton("Message")) desktop.start_dm_job(member.public_key);
            }
            if (actions.new_role && server) {
                ImGui::SameLine();
                if (ImGui::SmallButton(*actions.new_role == "member" ? "Remove admin" : "Make admin")) {
                    desktop.member_role_job(*server, member.public_key, *actions.new_role);
                }
            }
            if (actions.remove && server) {
                ImGui::SameLine();
                if (ImGui::SmallButton("Kick")) desktop.member_kick_job(*server, member.public_key);
                ImGui::SameLine();
                if (ImGui::SmallButton("Ban")) desktop.member_ban_job(*server, member.public_key);
            }
            ImGui::PopID();
        }
    }
    ImGui::End();
}

}  // namespace kestrion::gui
