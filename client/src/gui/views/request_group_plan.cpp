/*
 * Decides which controls a remote access request gets, without side effects. request_group_plan
 * starts from a plan with everything off and switches on what status, direction and worker slots
 * allow; slot_use supplies the slot states it reads, and control_for turns each into a start
 * button, a stop button or nothing.
 */
#include "gui/views/request_group_plan.hpp"

namespace kestrion::gui {
namespace {

WorkerControl control_for(SlotUse use) {
    switch (use) {
    case SlotUse::empty: return WorkerControl::start;
    case SlotUse::this_request: return WorkerControl::stop;
    // A slot busy with another request offers neither button, so this request can't stop or
    // replace that worker.
    case SlotUse::other_request: return WorkerControl::none;
    }
    return WorkerControl::none;
}

}  // namespace

std::string permission_label(const protocol::ControlPermissions& permissions) {
    std::string label;
    const auto add = [&](bool on, const char* name) {
        if (!on) return;
        if (!label.empty()) label += ", ";
        label += name;
    };
    add(permissions.keyboard, "keyboard");
    add(permissions.mouse, "mouse");
    add(permissions.gamepad, "gamepad");
    return label;
}

protocol::ControlPermissions effective_permissions(const protocol::RemoteAccessRequest& request) {
    return request.granted.value_or(request.requested);
}

std::vector<Revocation> revocations(const protocol::ControlPermissions& granted) {
    std::vector<Revocation> buttons;
    // Each entry copies the grant with its own kind cleared: with keyboard and mouse granted,
    // "Revoke keyboard" leaves mouse alone. A kind that is not granted gets no button.
    if (granted.keyboard) buttons.push_back({"Revoke keyboard", {false, granted.mouse, granted.gamepad}});
    if (granted.mouse) buttons.push_back({"Revoke mouse", {granted.keyboard, false, granted.gamepad}});
    if (granted.gamepad) buttons.push_back({"Revoke gamepad", {granted.keyboard, granted.mouse, false}});
    return buttons;
}

SlotUse slot_use(const std::optional<Uuid>& running_for, const Uuid& request) {
    if (!running_for) return SlotUse::empty;
    return *running_for == request ? SlotUse::this_request : SlotUse::other_request;
}

RequestGroupPlan request_group_plan(const protocol::RemoteAccessRequest& request, bool incoming,
                                    const WorkerSlots& slots, bool server_selected) {
    RequestGroupPlan plan;
    if (request.status == "pending") {
        plan.choose_permissions = incoming;
        return plan;
    }
    // Any status other than "pending" and "accepted" leaves the plan empty.
    if (request.status != "accepted") return plan;
    plan.end_session = true;
    if (incoming) {
        // Without a recorded grant there is nothing to revoke; the requested kinds are not used in
        // its place.
        if (request.granted) plan.revoke = revocations(*request.granted);
        plan.input_host = control_for(slots.host);
        plan.share_direct_address = server_selected;
    } else {
        plan.find_host = server_selected;
        plan.input_sender = control_for(slots.sender);
    }
    plan.game_stream = control_for(slots.direct_video);
    return plan;
}

}  // namespace kestrion::gui
