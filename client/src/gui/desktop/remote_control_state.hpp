#pragma once
// The desktop's part for remote control and direct links: the Remote control window's settings, the
// workers of the sessions and their checks (control_*.cpp, remote_access.cpp, worker_processes.cpp).

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "direct/stun_server_setting.hpp"
#include "gui/desktop/coalesced_refresh.hpp"
#include "gui/desktop/gamepad_input.hpp"
#include "gui/desktop/process_spawner.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/remote_access_records.hpp"
#include "protocol/remote_input/held_input.hpp"

namespace kestrion::gui {

// The remote-control workers, each with the request it serves and the server of that request.
struct ControlHost {
    Uuid request;
    std::unique_ptr<ChildHandle> child;
    std::optional<Uuid> server = std::nullopt;
};

struct ControlSender {
    std::unique_ptr<ChildHandle> child;   // its standard input is our pipe
    Uuid request;
    protocol::ControlPermissions permissions;
    std::optional<Uuid> server = std::nullopt;
};

struct DirectVideo {
    std::unique_ptr<ChildHandle> child;
    Uuid request;
    bool hosting = false;   // true on the streaming side
    std::optional<Uuid> server = std::nullopt;
    // What the status line said as the worker started, true only until its media flows.
    std::string connecting_text;
    bool flowing = false;
};

struct RemoteControlState {
    bool control_window_open = false;
    protocol::ControlPermissions request_permissions{.keyboard = true, .mouse = false, .gamepad = false};
    std::string control_listen_address = "0.0.0.0:7000";
    std::string control_host_address = "127.0.0.1:7000";
    std::string keyboard_policy = "safe";
    std::string allowed_keys = "w,a,s,d,space";
    bool allow_enter = false;
    std::string direct_video_address = "0.0.0.0:7001";
    // The STUN server the direct address is discovered with: the build's setting (tests point it at their own).
    std::string stun_server = stun_server_setting();
    std::unordered_map<Uuid, protocol::ControlPermissions> permission_edits;
    // What the capture sent as pressed and has not released yet; stop_control_sender lets go of it.
    remote_input::HeldInput held_inputs;
    std::unique_ptr<GamepadInput> gamepads;
    std::optional<ControlHost> control_host;
    std::optional<ControlSender> control_sender;
    std::optional<DirectVideo> direct_video;
    // The error the last of these three workers ended with, shown in the Remote control window until
    // one of them starts again.
    std::optional<std::string> control_stop_note;
    // The check of the running sessions' requests (control_sessions.cpp): when it last began, and
    // whether one is on its way.
    std::chrono::steady_clock::time_point last_session_check{};
    JobRunning session_check_running = make_job_running();
    // Requests whose worker ended on its own, asked about once more by the next check, and those the
    // check on its way asks about for that reason.
    std::set<Uuid> sessions_to_recheck;
    std::set<Uuid> sessions_rechecked;
};

}  // namespace kestrion::gui
