// One remote-access request in the Remote control window: who asks whom for what, and the controls
// that its direction, its status and the three worker slots allow (request_group_plan decides which).

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/control_sections.hpp"
#include "gui/views/request_group_plan.hpp"
#include "gui/views/widgets.hpp"
#include "gui/views/window_widgets.hpp"

namespace kestrion::gui {
namespace {

const ImVec2 group_margin{8.0f, 6.0f};
constexpr float group_rounding = 8.0f;

// The overloads reduce each of the three worker slots to the id of the request it serves, so that
// slot_use can be asked the same question of all of them; an empty slot gives nullopt.
std::optional<Uuid> request_of(const std::optional<ControlHost>& slot) {
    return slot ? std::optional(slot->request) : std::nullopt;
}
std::optional<Uuid> request_of(const std::optional<ControlSender>& slot) {
    return slot ? std::optional(slot->request) : std::nullopt;
}
std::optional<Uuid> request_of(const std::optional<DirectVideo>& slot) {
    return slot ? std::optional(slot->request) : std::nullopt;
}

// Runs a worker start; its failure replaces the status line under the button's own wording.
template <typename Start>
void start_or_report(Desktop& desktop, const char* failure, Start&& start) {
    try {
        // The callable runs here and now, so the lambdas handed in may capture the caller's locals
        // by reference.
        start();
    } catch (const std::exception& error) {
        // The failure wording has to end in its own colon and space, as the reason is appended
        // directly: "Could not connect to host: " followed by "timed out".
        desktop.status = std::string(failure) + error.what();
    }
}

bool flow_button(FlowRow& row, const char* label) {
    // The row is told the label before the button is drawn, because ImGui puts an item wherever
    // the cursor stands at that moment.
    row.place_button(label);
    return ImGui::Button(label);
}

void flow_label(FlowRow& row, Rgb colour, const char* text) {
    row.place_text(text);
    text_coloured(text, colour);
}

// Lets the host narrow the request before answering it. A request for keyboard and mouse opens
// with those two ticked; clearing Mouse and accepting grants the keyboard alone.
void permission_choice(Desktop& desktop, const protocol::RemoteAccessRequest& request, FlowRow& row) {
    // Created from what was asked the first time the request is shown, then kept across frames.
    protocol::ControlPermissions& edit = desktop.permission_edits.try_emplace(request.id, request.requested).first->second;
    // The pairs point into the stored edit, so a click on a checkbox changes it in place and the
    // next frame finds it there.
    for (auto [label, flag] : {std::pair{"Keyboard", &edit.keyboard}, std::pair{"Mouse", &edit.mouse},
                               std::pair{"Gamepad", &edit.gamepad}}) {
        row.place_checkbox(label);
        ImGui::Checkbox(label, flag);
    }
    // Worked out after the checkboxes, so a tick changed in this frame already counts for the
    // Accept button.
    const bool any = edit.keyboard || edit.mouse || edit.gamepad;
    row.place_button("Accept selected");
    if (button_if(any, "Accept selected")) desktop.respond_control(request.id, true, edit);
    // A rejection sends a default permission set, whatever is ticked at the time.
    if (flow_button(row, "Reject")) desktop.respond_control(request.id, false, {});
}

// Controls for an incoming request, where this computer is the host; the other end is therefore
// the requester, and its key goes with each start.
void host_controls(Desktop& desktop, const protocol::RemoteAccessRequest& request, const RequestGroupPlan& plan,
                   const std::optional<Uuid>& server, FlowRow& row) {
    // A click sends the set that is to remain, not the permission being taken away.
    for (const Revocation& revocation : plan.revoke) {
        row.place_button(revocation.label);
        if (ImGui::SmallButton(revocation.label)) desktop.update_control_permissions(request.id, revocation.remaining);
    }
    // The plan is tested before flow_button, so the button is drawn only when a start is allowed.
    // Where the plan says neither start nor stop, nothing appears here.
    if (plan.input_host == WorkerControl::start && flow_button(row, "Start input host")) {
        start_or_report(desktop, "Could not start remote input host: ", [&] {
            desktop.start_control_host(request.id, request.requester_key, effective_permissions(request));
        });
    } else if (plan.input_host == WorkerControl::stop) {
        flow_label(row, colour::positive, "Listening securely");
        if (flow_button(row, "Stop input host")) desktop.stop_control_host();
    }
    if (plan.share_direct_address && server) {
        // The click is kept until after hover_text, so the tip directly follows the button it
        // describes.
        const bool clicked = flow_button(row, "Share direct address");
        hover_text("Discover this computer's UDP address with STUN and send it end-to-end encrypted to the approved "
                   "requester");
        if (clicked) desktop.share_direct_candidates(*server, request.id, request.requester_key);
    }
}

// The counterpart of host_controls for a request sent from this computer: here the other end is
// the host, so recipient_key is passed on.
void controller_controls(Desktop& desktop, const protocol::RemoteAccessRequest& request,
                         const RequestGroupPlan& plan, const std::optional<Uuid>& server, FlowRow& row) {
    // The server is tested again beside the plan because it is dereferenced below.
    if (plan.find_host && server) {
        const bool clicked = flow_button(row, "Find host automatically");
        hover_text("Read the host's end-to-end encrypted connection candidates");
        if (clicked) desktop.find_direct_peer(*server, request.id, request.recipient_key);
    }
    if (plan.input_sender == WorkerControl::start && flow_button(row, "Start controlling")) {
        start_or_report(desktop, "Could not connect to host: ", [&] {
            desktop.start_control_sender(request.id, request.recipient_key, effective_permissions(request));
        });
    } else if (plan.input_sender == WorkerControl::stop) {
        flow_label(row, colour::positive, "Sending keyboard and mouse");
        if (flow_button(row, "Stop controlling")) desktop.stop_control_sender();
    }
}

void game_stream_controls(Desktop& desktop, const protocol::RemoteAccessRequest& request, bool incoming,
                          const RequestGroupPlan& plan, FlowRow& row) {
    if (plan.game_stream == WorkerControl::stop) {
        // The slot is tested before it is read; if it is empty, the label falls back to the
        // watching text.
        const bool hosting = desktop.direct_video && desktop.direct_video->hosting;
        flow_label(row, colour::positive, hosting ? "Streaming game directly" : "Watching direct game stream");
        if (flow_button(row, "Stop game stream")) desktop.stop_p2p_video();
    } else if (plan.game_stream == WorkerControl::start) {
        // Direction picks the one button drawn: the host offers to stream, the requester to watch.
        // An incoming request whose button is not clicked fails the second test too, so both never
        // appear.
        if (incoming && flow_button(row, "Stream game to requester")) {
            start_or_report(desktop, "Could not start direct stream: ",
                            [&] { desktop.start_p2p_video_host(request.id, request.requester_key); });
        } else if (!incoming && flow_button(row, "Watch host game stream")) {
            start_or_report(desktop, "Could not watch direct stream: ",
                            [&] { desktop.start_p2p_video_viewer(request.id, request.recipient_key); });
        }
    }
}

}  // namespace

// Draws the heading and permission line, then derives the plan from the request, its direction and
// the worker slots, and passes that plan to the helpers, which draw what it allows.
void control_request_group(const protocol::RemoteAccessRequest& request, bool incoming, Desktop& desktop,
                           const std::optional<Uuid>& server) {
    BoxedGroup box(group_margin, group_margin, group_rounding, colour::box_fill, colour::box_border);
    box.set_min_width(ImGui::GetContentRegionAvail().x);
    {
        // Leaves the right margin free, so that a long name is fitted inside the frame.
        const float room = ImGui::GetContentRegionAvail().x - group_margin.x;
        const std::string& name = incoming ? request.requester_name : request.recipient_name;
        const std::string heading = incoming ? fit_name("", name, " wants access to this computer", room)
                                             : fit_name("Your request to ", name, "", room);
        text(heading);
        // If the full name can no longer be found in the fitted heading, it was shortened, and
        // hovering shows it whole.
        if (heading.find(name) == std::string::npos) hover_text(name);
        weak_text(permission_label(effective_permissions(request)) + " · " + request.status);

        // Each slot is compared with this request's id, since a worker may be busy for a different
        // request in the list.
        const WorkerSlots slots{slot_use(request_of(desktop.control_host), request.id),
                                slot_use(request_of(desktop.control_sender), request.id),
                                slot_use(request_of(desktop.direct_video), request.id)};
        const RequestGroupPlan plan = request_group_plan(request, incoming, slots, server.has_value());
        // One row is shared by all the helpers, so their controls follow on from each other.
        FlowRow row;
        if (plan.choose_permissions) permission_choice(desktop, request, row);
        if (plan.end_session && flow_button(row, "End session")) desktop.control_end_job(request.id);
        if (incoming) {
            host_controls(desktop, request, plan, server, row);
        } else {
            controller_controls(desktop, request, plan, server, row);
        }
        game_stream_controls(desktop, request, incoming, plan, row);
    }
    // The inner scope has closed by now, so the row is gone before the frame ends.
    box.end();
}

}  // namespace kestrion::gui
