#pragma once
// The host side of remote control: checks on the server that the request is an active approval for
// this pair of peers and these permissions, answers the controller's signed offer, then runs the
// session (host_session.hpp) and releases whatever the controller still held.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include "api/http_client.hpp"
#include "direct/udp_socket.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/remote_access_records.hpp"
#include "protocol/remote_input/emergency_hotkey.hpp"
#include "protocol/remote_input/keyboard_policy.hpp"

namespace kestrion::remote_control {

struct HostOptions {
    Uuid request_id;
    PublicKey controller;
    boost::asio::ip::udp::endpoint bind;
    WholeSeconds timeout{0};
    protocol::ControlPermissions permissions;
    bool inject = false;
    remote_input::KeyboardPolicy policy{remote_input::KeyboardPolicy::Safe{}};
    remote_input::EmergencyHotkey hotkey = remote_input::EmergencyHotkey::CtrlAltShiftPause;
};

// {"accepted", "emergency_stop", "local_address", "release_actions"}.
boost::asio::awaitable<nlohmann::json> control_receive(const api::HttpClient& http, std::string base_url,
                                                       const SigningKey& identity, HostOptions options);

}  // namespace kestrion::remote_control
