/*
 * Turns the remote-control and peer-to-peer screen commands into option structs, awaits the
 * session that takes them and prints the document it returns. Key texts are parsed before the
 * session call, so a bad key stops a command early. The two screen handlers also fetch the access
 * request from the server and refuse to go on unless it is accepted, unexpired and names both
 * sides. The control handlers make no such check here; they pass the request id on with the other
 * options.
 */
#include "cli/commands/remote_commands.hpp"

#include <ctime>

#include "api/public_key.hpp"
#include "api/remote_access_endpoints.hpp"
#include "protocol/core/error.hpp"
#include "remote_control/direct_screen_share.hpp"
#include "cli/print_document.hpp"
#include "protocol/remote_input/keyboard_policy_text.hpp"
#include "remote_control/control_receive.hpp"
#include "remote_control/control_sender.hpp"

namespace kestrion::cli {

namespace {

// Shared by both control senders, whose command types only need the same field names. The values
// are passed by position, so their order has to follow SenderTarget.
template <typename Command>
remote_control::SenderTarget sender_target(const Command& command) {
    return {command.peer, command.bind, command.request_id, api::parse_public_key(command.recipient_public_key),
            WholeSeconds(command.handshake_timeout_seconds)};
}

// Direct screen sharing needs the request accepted, unexpired and naming both sides in their roles;
// the granted permissions do not matter here.
boost::asio::awaitable<void> require_screen_approval(RunContext& context, const Uuid& request_id,
                                                     const std::string& recipient_key,
                                                     const std::string& requester_key, const char* refusal) {
    const auto request = co_await api::remote_access_request(context.http, context.identity, context.base_url,
                                                             request_id);
    // The clock is read after the reply has arrived, so time spent waiting for the server counts
    // against the expiry.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    // An expiry equal to the current second is already too late: expires_at 1000 passes at now 999
    // and throws at 1000. Keys are compared as text, so the strings must match exactly. All four
    // failures give the same refusal text.
    if (request.status != "accepted" || request.expires_at <= now || request.recipient_key != recipient_key ||
        request.requester_key != requester_key) {
        throw Error(refusal);
    }
}

}  // namespace

boost::asio::awaitable<void> handle(RunContext& context, const cmd::ControlSend& command) {
    auto target = sender_target(command);
    print_document(co_await remote_control::control_send(context.identity, std::move(target), command.event));
}

boost::asio::awaitable<void> handle(RunContext& context, const cmd::ControlStream& command) {
    auto target = sender_target(command);
    print_document(co_await remote_control::control_stream(context.identity, std::move(target)));
}

// The policy is built before the controller key is read, so a bad --allowed-key is reported first.
boost::asio::awaitable<void> handle(RunContext& context, const cmd::ControlReceive& command) {
    remote_control::HostOptions options;
    options.policy = remote_input::keyboard_policy(command.keyboard_policy, command.allow_enter, command.allowed_key);
    options.controller = api::parse_public_key(command.sender_public_key);
    options.request_id = command.request_id;
    options.bind = command.bind;
    options.timeout = WholeSeconds(command.timeout_seconds);
    // Filled by position as keyboard, mouse, gamepad; swapping two of these flags would still
    // compile and permit the wrong device.
    options.permissions = {command.keyboard, command.mouse, command.gamepad};
    options.inject = command.inject;
    options.hotkey = command.emergency_hotkey;
    print_document(co_await remote_control::control_receive(context.http, context.base_url, context.identity,
                                                            std::move(options)));
}

// The peer's key is read before anything is sent: a bad key text sends no request.
boost::asio::awaitable<void> handle(RunContext& context, const cmd::P2pShareDesktop& command) {
    const PublicKey viewer = api::parse_public_key(command.viewer_public_key);
    // This installation shares its screen, so its own key must be the request's recipient and the
    // viewer's key the requester. P2pWatchScreen passes the two the other way round.
    co_await require_screen_approval(context, command.request_id, context.identity.public_key_text(),
                                     command.viewer_public_key,
                                     "P2P screen sharing requires an active accepted control request for this viewer");
    // The inner braces hold the video settings by position: width, height, fps, bitrate, then the
    // audio flag.
    remote_control::ShareTarget target{command.peer,
                                       command.bind,
                                       command.request_id,
                                       viewer,
                                       WholeSeconds(command.handshake_timeout_seconds),
                                       {command.width, command.height, command.fps, command.bitrate_kbps,
                                        command.system_audio}};
    print_document(co_await remote_control::share_desktop_p2p(context.identity, std::move(target)));
}

boost::asio::awaitable<void> handle(RunContext& context, const cmd::P2pWatchScreen& command) {
    const PublicKey host = api::parse_public_key(command.host_public_key);
    // The host's key stands as recipient and this installation's as requester, so a request made
    // in the opposite direction does not allow watching.
    co_await require_screen_approval(context, command.request_id, command.host_public_key,
                                     context.identity.public_key_text(),
                                     "P2P screen viewing requires an active accepted control request for this host");
    remote_control::WatchSource source{command.bind, command.request_id, host, WholeSeconds(command.timeout_seconds)};
    print_document(co_await remote_control::watch_screen_p2p(context.identity, std::move(source)));
}

}  // namespace kestrion::cli
