#pragma once
// What the user may do in the selected server, derived every frame from the server list so that a role
// change pushed by the server shows at once.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/core/uuid.hpp"
#include "protocol/records/server_records.hpp"

namespace kestrion::gui {

// The user's role in the selected server; "member" when none is selected or the list does not hold it.
std::string own_role(const std::vector<protocol::ServerSummary>& servers, const std::optional<Uuid>& selected);

// Owners and admins manage members, channels and invites.
bool can_manage(std::string_view role);

// The buttons of one row of the Members window.
struct MemberActions {
    bool message = false;                  // "Message"
    std::optional<std::string> new_role;   // "admin" ("Make admin") or "member" ("Remove admin")
    bool remove = false;                   // "Kick" and "Ban"
};

// `server_selected` and `may_manage` describe the user; an owner's row and the user's own row get no
// role actions, and the user's own row no "Message" either.
MemberActions member_actions(const protocol::Member& member, std::string_view own_key, bool server_selected,
                             bool may_manage);

}  // namespace kestrion::gui
