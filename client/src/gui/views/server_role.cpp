/*
 * Works out what the user may do in a server: the role comes from the server list, can_manage
 * narrows it to yes or no, and member_actions turns such an answer into the buttons of one member
 * row.
 */
#include "gui/views/server_role.hpp"

#include <algorithm>

namespace kestrion::gui {

std::string own_role(const std::vector<protocol::ServerSummary>& servers, const std::optional<Uuid>& selected) {
    if (!selected) return "member";
    const auto entry = std::find_if(servers.begin(), servers.end(),
                                    [&](const protocol::ServerSummary& server) { return server.id == *selected; });
    return entry == servers.end() ? "member" : entry->role;
}

bool can_manage(std::string_view role) {
    return role == "owner" || role == "admin";
}

MemberActions member_actions(const protocol::Member& member, std::string_view own_key, bool server_selected,
                             bool may_manage) {
    MemberActions actions;
    if (member.public_key == own_key) return actions;
    actions.message = true;
    if (server_selected && may_manage && member.role != "owner") {
        // Another admin's row offers "member" as the new role; a row of any other role but owner
        // offers "admin".
        actions.new_role = member.role == "admin" ? "member" : "admin";
        actions.remove = true;
    }
    return actions;
}

}  // namespace kestrion::gui
