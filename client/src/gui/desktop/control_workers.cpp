// The remote-control workers: control-receive on the host, control-stream on the controller, fed one
// event line per input through its standard input.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/worker_arguments.hpp"
#include "gui/desktop/worker_stop.hpp"
#include "protocol/core/error.hpp"
#include "protocol/remote_input/event_text.hpp"

namespace kestrion::gui {
namespace {

// The host gets this long to release every input it injected before it is killed; the sender as long to
// deliver its release lines and end.
constexpr std::chrono::milliseconds worker_release_grace{1000};

// The lines that let go of everything: the held keys and buttons, then every game-pad axis at rest
// (whether or not it moved; the triggers rest at their lowest value, 0 would be half pressed).
std::vector<std::string> release_lines(const remote_input::HeldInput& held) {
    std::vector<std::string> lines;
    for (const auto& release : held.releases()) {
        // A moved axis comes back with all the others below.
        if (!std::holds_alternative<remote_input::event::PadAxis>(release)) {
            lines.push_back(remote_input::input_event_text(release));
        }
    }
    for (std::uint8_t axis = 0; axis <= remote_input::max_pad_axis; ++axis) {
        lines.push_back(remote_input::input_event_text(
            remote_input::event::PadAxis{axis, remote_input::pad_axis_rest(axis)}));
    }
    return lines;
}

}  // namespace

std::optional<Uuid> Desktop::server_of_request(const Uuid& request) const {
    for (const auto& listed : control_requests) {
        if (listed.id == request) return listed.server_id;
    }
    // The window lists the selected server's requests only.
    return selected_server;
}

void Desktop::start_control_host(const Uuid& request, const std::string& requester_key,
                                 protocol::ControlPermissions permissions) {
    stop_control_host();
    const HostInputPolicy policy{control_listen_address, keyboard_policy, allowed_keys, allow_enter};
    auto child = launch_media_command(control_receive_arguments(request, requester_key, policy, permissions));
    control_host = ControlHost{request, std::move(child), server_of_request(request)};
    control_stop_note.reset();
    status = "Remote input host listening on " + control_listen_address;
}

void Desktop::stop_control_host() {
    if (!control_host) return;
    auto host = std::move(*control_host);
    control_host.reset();
    // A host stuck past its grace is killed before it let go of what it injected: that is let go here.
    if (host.child && !terminate_worker(*host.child, worker_release_grace)) release_host_input_job();
}

void Desktop::start_control_sender(const Uuid& request, const std::string& host_key,
                                   protocol::ControlPermissions permissions) {
    stop_control_sender();
    auto arguments = control_stream_arguments(control_host_address, request, host_key);
    if (permissions.gamepad && !gamepads) {
        try {
            if (!services.open_gamepads) throw Error("no game-pad facility");
            gamepads = services.open_gamepads();
        } catch (const std::exception& error) {
            throw Error(std::string("could not initialize native gamepad input: ") + error.what());
        }
    }
    SpawnRequest spawn;
    spawn.arguments = {"--server", server_url};
    spawn.arguments.insert(spawn.arguments.end(), arguments.begin(), arguments.end());
    spawn.stdin_mode = SpawnRequest::Stdin::pipe;
    control_sender = ControlSender{services.spawner->spawn(spawn), request, permissions, server_of_request(request)};
    control_stop_note.reset();
    status = "Direct control is active. Press Escape to stop.";
}

void Desktop::send_control_event(const std::string& line) {
    if (!control_sender) return;
    if (control_sender->child && control_sender->child->write_stdin(line + "\n")) return;
    stop_control_sender();
    status = "Direct control connection was lost";
}

void Desktop::stop_control_sender() {
    const auto held = std::exchange(held_inputs, {});
    if (!control_sender) return;
    auto sender = std::move(*control_sender);
    control_sender.reset();
    if (!sender.child) return;
    for (const auto& line : release_lines(held)) sender.child->write_stdin(line + "\n");
    sender.child->close_stdin();
    let_worker_finish(*sender.child, worker_release_grace);
}

}  // namespace kestrion::gui
