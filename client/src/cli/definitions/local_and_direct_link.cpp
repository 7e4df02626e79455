/*
 * Describes the subcommands for local work and direct UDP links: which arguments each one takes,
 * in what order, and with which defaults. Each definition ties an argument name to a field of the
 * command struct through a member pointer, so a misspelt field fails to compile. The finished
 * command is then handed to the handler chosen by its type. Listening and connecting commands come
 * in pairs here, and their default bind ports and timeouts are chosen to fit together.
 */
#include "build_settings.hpp"
#include "cli/definitions/definitions.hpp"

namespace kestrion::cli::definitions {

// The ten entries fill positions 0 to 9 of the joined list, from gui at 0 to control-receive at 9.
// Adding or removing one shifts every later run, so the ranges noted in definitions.hpp have to
// change with it.
std::vector<SubcommandDefinition> local_and_direct_link() {
    using namespace cmd;
    // Shared by p2p-listen and p2p-check, so both ends take the session token from the same
    // variable and it need not be typed as an argument. The view points at a string literal, which
    // outlives this function.
    constexpr std::string_view token_environment = "KESTRION_P2P_TOKEN";
    // A modifier such as default_value, required or help applies to the argument named just before
    // it, so moving one changes its target. Defaults are written as the text a user would type.
    // The receiving side binds a fixed port, 7000, that a peer can be told in advance; the sending
    // side binds port 0, which lets the system pick a free one. With the defaults p2p-listen waits
    // 60 seconds while p2p-check gives up after 5, so the listener should be started first. The
    // comma delimiter splits one allowed_key value: w,a,s gives three keys.
    return {
        Define<Gui>("gui", "Open the native desktop application (the default when no command is supplied)"),
        Define<Status>("status", "Check service reachability and protocol compatibility without authenticating"),
        Define<Identity>("identity"),
        Define<GatherCandidates>("gather-candidates",
                                 "Discover local and public UDP addresses for a direct P2P connection")
            .option("stun_server", &GatherCandidates::stun_server).default_value(build::default_stun_server),
        Define<P2pToken>("p2p-token", "Generate a one-time secret for authenticated P2P connectivity checks"),
        Define<P2pListen>("p2p-listen", "Wait for one authenticated direct UDP probe and reply to it")
            .option("bind", &P2pListen::bind).default_value("0.0.0.0:7000")
            .option("session_token", &P2pListen::session_token).environment(token_environment).required()
            .option("timeout_seconds", &P2pListen::timeout_seconds).default_value("60"),
        Define<P2pCheck>("p2p-check", "Prove authenticated direct UDP reachability to a listening peer")
            .positional("peer", &P2pCheck::peer)
            .option("bind", &P2pCheck::bind).default_value("0.0.0.0:0")
            .option("session_token", &P2pCheck::session_token).environment(token_environment).required()
            .option("timeout_seconds", &P2pCheck::timeout_seconds).default_value("5"),
        Define<ControlSend>("control-send", "Send encrypted remote-input events over a direct UDP path")
            .positional("peer", &ControlSend::peer)
            .positional("request_id", &ControlSend::request_id)
            .positional("recipient_public_key", &ControlSend::recipient_public_key).code_text()
                .help("Host installation identity from the accepted control request")
            .positional("event", &ControlSend::event)
                .help("Event(s): key:w:down, move:10:-4, button:left:up, wheel:1, pad-button:0:down, or "
                      "pad-axis:0:1200")
            .option("bind", &ControlSend::bind).default_value("0.0.0.0:0")
            .option("handshake_timeout_seconds", &ControlSend::handshake_timeout_seconds).default_value("10"),
        Define<ControlStream>("control-stream",
                              "Keep one authenticated control connection open and read input events from stdin. "
                              "Each line uses the same syntax as control-send. Intended for the native GUI")
            .positional("peer", &ControlStream::peer)
            .positional("request_id", &ControlStream::request_id)
            .positional("recipient_public_key", &ControlStream::recipient_public_key).code_text()
            .option("bind", &ControlStream::bind).default_value("0.0.0.0:0")
            .option("handshake_timeout_seconds", &ControlStream::handshake_timeout_seconds).default_value("10"),
        Define<ControlReceive>("control-receive",
                               "Receive and validate encrypted remote-input events without injecting them")
            .option("bind", &ControlReceive::bind).default_value("0.0.0.0:7000")
            .positional("request_id", &ControlReceive::request_id)
            .positional("sender_public_key", &ControlReceive::sender_public_key).code_text()
                .help("Requester installation identity from the accepted control request")
            .flag("keyboard", &ControlReceive::keyboard)
            .flag("mouse", &ControlReceive::mouse)
            .flag("gamepad", &ControlReceive::gamepad)
            .option("timeout_seconds", &ControlReceive::timeout_seconds).default_value("60")
            .flag("inject", &ControlReceive::inject)
                .help("Inject accepted keyboard/mouse events into this host. Linux requires /dev/uinput access")
            .option("keyboard_policy", &ControlReceive::keyboard_policy)
                .default_value("safe")
                .help("Keyboard filtering applied by the host before input injection")
            .flag("allow_enter", &ControlReceive::allow_enter).help("Permit Enter in safe keyboard mode")
            .option("allowed_key", &ControlReceive::allowed_key)
                .help("Comma-separated keys for custom mode (for example: w,a,s,d,space)")
                .delimiter(',')
            .option("emergency_hotkey", &ControlReceive::emergency_hotkey)
                .default_value("ctrl-alt-shift-pause")
                .help("OS-global fail-closed shortcut used while input injection is active"),
    };
}

}  // namespace kestrion::cli::definitions
