/*
 * Turns the desktop's settings and ids into the argument list of each kind of worker. Functions
 * that take an address check it before they build anything, so a bad one throws and no list comes
 * back. The two sharing commands get their stream options from one helper, which keeps their flags
 * the same. Views are copied into strings, so a returned list does not depend on the caller's
 * text. No state is kept between calls.
 */
#include "gui/desktop/worker_arguments.hpp"

#include <cstdlib>
#include <string>

#include "cli/value_types.hpp"
#include "platform/process.hpp"
#include "protocol/core/error.hpp"
#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::gui {
namespace {

// The worker reads its address with the command line's own reader, so the same reader decides here
// and the user learns of a typo at once instead of from the worker log.
void require_socket_address(std::string_view text, const std::string& message) {
    // Only whether the text parses matters here; the endpoint is dropped and the worker gets the
    // text itself.
    boost::asio::ip::udp::endpoint parsed;
    if (const auto refused = cli::read_socket_address(text, parsed)) {
        // Thrown and caught at once so that the reader's reason is the exception being handled
        // when throw_with_context adds the message for the user.
        try {
            throw Error(refused->reason);
        } catch (...) {
            throw_with_context(message);
        }
    }
}

// Appends to the end, so the subcommand and its positional values must already be in the list.
// "--system-audio" is a switch without a value: leaving it out is how a share without sound is
// asked for.
void append_stream_settings(WorkerArguments& arguments, const protocol::ScreenShareSettings& settings) {
    arguments.insert(arguments.end(), {"--width", std::to_string(settings.width), "--height",
                                       std::to_string(settings.height), "--fps", std::to_string(settings.fps),
                                       "--bitrate-kbps", std::to_string(settings.bitrate_kbps)});
    if (settings.system_audio) arguments.emplace_back("--system-audio");
}

}  // namespace

WorkerArguments voice_call_arguments(const Uuid& server, const Uuid& channel, const VoiceSettings& settings,
                                     const std::filesystem::path& control_file,
                                     const std::filesystem::path& status_file) {
    // Noise suppression goes as a word after its flag, so off is stated too, unlike the bare
    // switches of the other commands. The two paths must be the ones the desktop itself uses for
    // this call, or the worker would read and report elsewhere.
    return {"voice-call",
            server.to_string(),
            channel.to_string(),
            "--microphone",
            settings.microphone,
            "--output",
            settings.output,
            "--activation-threshold",
            std::to_string(settings.activation_threshold),
            "--noise-suppression",
            settings.noise_suppression ? "true" : "false",
            "--control-file",
            control_file.string(),
            "--status-file",
            status_file.string()};
}

WorkerArguments share_desktop_arguments(const Uuid& channel, const protocol::ScreenShareSettings& settings) {
    WorkerArguments arguments{"share-desktop", channel.to_string()};
    append_stream_settings(arguments, settings);
    return arguments;
}

WorkerArguments watch_screen_arguments(const Uuid& channel) {
    return {"watch-screen", channel.to_string()};
}

// Takes one piece per round: " a, ,b," yields "a", an empty piece, "b" and a last empty piece, and
// returns "a,b". Order and duplicates stay as typed; text with nothing but commas and blanks
// returns an empty string.
std::string cleaned_key_list(std::string_view allowed_keys) {
    std::string cleaned;
    while (true) {
        const auto comma = allowed_keys.find(',');
        // Without a comma left, find gives npos and substr takes the whole rest, so the last piece
        // is handled before the loop ends.
        const auto piece = remote_input::trim_white_space(allowed_keys.substr(0, comma));
        if (!piece.empty()) {
            if (!cleaned.empty()) cleaned += ',';
            cleaned += piece;
        }
        if (comma == std::string_view::npos) break;
        allowed_keys.remove_prefix(comma + 1);
    }
    return cleaned;
}

WorkerArguments control_receive_arguments(const Uuid& request, std::string_view requester_key,
                                          const HostInputPolicy& host, const protocol::ControlPermissions& granted) {
    // Checked before the key list, so when both are wrong the user hears about the address first.
    require_socket_address(host.listen_address, "listen address must be an IP address and port");
    WorkerArguments arguments{"control-receive",
                              request.to_string(),
                              std::string(requester_key),
                              "--bind",
                              std::string(host.listen_address),
                              "--timeout-seconds",
                              std::string(peer_wait_seconds),
                              "--inject",
                              "--keyboard-policy",
                              std::string(host.keyboard_policy)};
    // A kind that was not granted is expressed only by its missing switch.
    if (granted.keyboard) arguments.emplace_back("--keyboard");
    if (granted.mouse) arguments.emplace_back("--mouse");
    if (granted.gamepad) arguments.emplace_back("--gamepad");
    // The tick counts under "safe" alone; one left set while the policy is "custom" or "full" adds
    // nothing.
    if (host.allow_enter && host.keyboard_policy == "safe") arguments.emplace_back("--allow-enter");
    // The typed keys are looked at for this policy only, so an empty list does not stop a "safe"
    // or "full" session. For "custom", a list such as " , " cleans to nothing and throws;
    // otherwise the whole list goes as one argument, commas included.
    if (host.keyboard_policy == "custom") {
        std::string keys = cleaned_key_list(host.allowed_keys);
        if (keys.empty()) throw Error("custom keyboard access needs at least one key");
        arguments.emplace_back("--allowed-key");
        arguments.push_back(std::move(keys));
    }
    return arguments;
}

WorkerArguments control_stream_arguments(std::string_view host_address, const Uuid& request,
                                         std::string_view host_key) {
    // This side connects to the host, so it names the host's address and takes no "--bind" or
    // waiting time.
    require_socket_address(host_address, "host address must be an IP address and port");
    return {"control-stream", std::string(host_address), request.to_string(), std::string(host_key)};
}

WorkerArguments p2p_share_desktop_arguments(std::string_view viewer_address, const Uuid& request,
                                            std::string_view viewer_key,
                                            const protocol::ScreenShareSettings& settings) {
    require_socket_address(viewer_address, "viewer address must be an IP address and port");
    WorkerArguments arguments{"p2p-share-desktop", std::string(viewer_address), request.to_string(),
                              std::string(viewer_key)};
    append_stream_settings(arguments, settings);
    return arguments;
}

// The viewer is the listening side of a direct share: it binds its own address and waits, while
// p2p_share_desktop_arguments names that viewer's address for the host.
WorkerArguments p2p_watch_screen_arguments(const Uuid& request, std::string_view host_key,
                                           std::string_view listen_address) {
    require_socket_address(listen_address, "viewer listen address must be an IP address and port");
    return {"p2p-watch-screen", request.to_string(), std::string(host_key), "--bind", std::string(listen_address),
            "--timeout-seconds", std::string(peer_wait_seconds)};
}

}  // namespace kestrion::gui
