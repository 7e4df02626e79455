#pragma once
// Which controls the Remote control window offers for one request, from its direction, its status and
// what the three worker slots are doing. The window draws what this says; nothing here draws.

#include <optional>
#include <string>
#include <vector>

#include "protocol/core/uuid.hpp"
#include "protocol/records/remote_access_records.hpp"

namespace kestrion::gui {

// "keyboard, mouse, gamepad" for the kinds that are on, in that order; empty when none is.
std::string permission_label(const protocol::ControlPermissions& permissions);

// What a request allows: the grant once there is one, else what was asked for.
protocol::ControlPermissions effective_permissions(const protocol::RemoteAccessRequest& request);

// One "Revoke ..." button: its label and the grant that remains after it.
struct Revocation {
    const char* label;
    protocol::ControlPermissions remaining;
};
std::vector<Revocation> revocations(const protocol::ControlPermissions& granted);

// A worker slot as one request sees it.
enum class SlotUse { empty, this_request, other_request };
SlotUse slot_use(const std::optional<Uuid>& running_for, const Uuid& request);

// For each worker a request may start: nothing, its start button, or its running line with a stop button.
enum class WorkerControl { none, start, stop };

struct RequestGroupPlan {
    bool choose_permissions = false;   // incoming and pending: the three boxes, "Accept selected", "Reject"
    bool end_session = false;          // accepted
    std::vector<Revocation> revoke;    // incoming, accepted, per granted kind
    WorkerControl input_host = WorkerControl::none;     // incoming, accepted
    bool share_direct_address = false;                  // incoming, accepted, a server selected
    bool find_host = false;                             // outgoing, accepted, a server selected
    WorkerControl input_sender = WorkerControl::none;   // outgoing, accepted
    WorkerControl game_stream = WorkerControl::none;    // accepted, either direction
};

struct WorkerSlots {
    SlotUse host = SlotUse::empty;
    SlotUse sender = SlotUse::empty;
    SlotUse direct_video = SlotUse::empty;
};

RequestGroupPlan request_group_plan(const protocol::RemoteAccessRequest& request, bool incoming,
                                    const WorkerSlots& slots, bool server_selected);

}  // namespace kestrion::gui
