// "Members": every member of the selected server with presence and role; owners and admins may change
// roles, kick and ban, without confirmation.

#include <algorithm>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/placed_window.hpp"
#include "gui/views/rows_in_view.hpp"
#include "gui/views/told_apart.hpp"
#include "gui/views/server_role.hpp"
#include "gui/views/view_services.hpp"
#include "gui/text/visible_text.hpp"
#include "gui/views/widgets.hpp"
#include "gui/views/window_widgets.hpp"

namespace kestrion::gui {

namespace {

// Names and roles come from the server: each gets a column of its own width, cut to it, so that a long
// one never pushes the buttons out of the window.
constexpr float widest_name = 200.0f;
constexpr float widest_role = 70.0f;

// A member whose name looks like another's carries the start of the key after the name, in the name's
// column: the column keeps room for it, so a long name cannot push it out of view.
float tag_width(const std::optional<std::string>& tag) {
    return tag ? visible_text_size(*tag).x + ImGui::GetStyle().ItemSpacing.x : 0.0f;
}

void member_row(Desktop& desktop, const protocol::Member& member, const MemberActions& actions,
                const std::optional<Uuid>& server, const ViewServices::MemberColumns& columns,
                const std::optional<std::string>& tag) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    text_coloured("●", member.online ? colour::positive : colour::offline);
    ImGui::SameLine();
    const float name_left = ImGui::GetCursorPosX();
    fitted_text(member.display_name, std::nullopt, std::max(columns.name - tag_width(tag), 1.0f));
    if (tag) {
        ImGui::SameLine();
        text_coloured(*tag, colour::accent);
        hover_text("Public key: " + member.public_key);
    }
    ImGui::SameLine(name_left + columns.name + spacing);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    fitted_text(member.role, std::nullopt, columns.role);
    ImGui::PopStyleColor();
    // The buttons start at one column, after the name and the role of every row.
    bool first_button = true;
    const auto next_button = [&] {
        ImGui::SameLine(first_button ? name_left + columns.name + columns.role + spacing * 2 : 0.0f);
        first_button = false;
    };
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
        auto& columns = services.member_columns;
        if (const int opened = services.windows.place("Members").opened; columns.opened != opened) columns = {opened, 0, 0};
        // Only the rows in view are drawn, each from a copy: a click starts a job, and nothing may change
        // the row being drawn. The columns take the widest name and role met since the window opened.
        bool buttons_kept = false;
        draw_rows_in_view(desktop.members.size(), [&](std::size_t index) {
            const protocol::Member member = desktop.members[index];
            std::optional<std::string> tag;
            if (told_apart(desktop).looks_shared(member.public_key, member.display_name)) tag = short_key(member.public_key);
            columns.name = std::max(columns.name, std::min(visible_text_size(member.display_name).x, widest_name) + tag_width(tag));
            columns.role = std::max(columns.role, std::min(visible_text_size(member.role).x, widest_role));
            ImGui::PushID(static_cast<int>(index));
            const MemberActions actions = member_actions(member, own_key, server.has_value(), may_manage);
            member_row(desktop, member, actions, server, columns, tag);
            // The first row with buttons stays in view of the windows opened after this one.
            const bool has_buttons = actions.message || actions.new_role || actions.remove;
            if (!buttons_kept && has_buttons) window.keep_in_view_above_here();
            buttons_kept = buttons_kept || has_buttons;
            ImGui::PopID();
        });
    }
}

}  // namespace kestrion::gui
