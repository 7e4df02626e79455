// The command lines the desktop application writes when it starts its workers parse to exactly the
// values it meant: "--server" and its URL first, then the worker subcommand and its tokens.

#include "parse_support.hpp"

namespace kestrion::cli::testing {
namespace {

const std::string desktop_url = "https://chat.example";
const std::string peer = "192.0.2.10:7000";
// The same string goes into the command line and, through voice, into the expected filesystem
// path, so the voice call cases compare the path exactly as it was passed.
const std::string control_file = "/tmp/kestrion-voice-4242-" + channel_id + ".state";

// The arguments are taken by value, so the two server tokens can be put in front without touching
// a caller's vector. For example {"watch-screen", channel_id} becomes {"--server", desktop_url,
// "watch-screen", channel_id}.
std::vector<std::string> worker(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--server", desktop_url});
    return arguments;
}

// The expected command is filled by position, so the order here must follow the member order of
// cmd::VoiceCall. The output device "System default" is fixed and has to match the token that
// voice_line writes after --output.
cmd::VoiceCall voice(std::string microphone, std::int32_t threshold, bool noise_suppression) {
    return {uuid(server_id),
            uuid(channel_id),
            std::move(microphone),
            "System default",
            threshold,
            noise_suppression,
            std::filesystem::path(control_file)};
}

// Threshold and noise suppression are strings here so that each case spells the exact token. "-42"
// starts with a hyphen and must still be taken as the value of --activation-threshold, not as
// another option.
std::vector<std::string> voice_line(std::string microphone, std::string threshold, std::string noise_suppression) {
    return worker({"voice-call", server_id, channel_id, "--microphone", std::move(microphone), "--output",
                   "System default", "--activation-threshold", std::move(threshold), "--noise-suppression",
                   std::move(noise_suppression), "--control-file", control_file});
}

// The size, frame rate and bitrate are repeated as 854, 480, 30 and 2500 in the expected
// cmd::ShareDesktop values of the table, so the two have to change together.
std::vector<std::string> share_line(bool system_audio) {
    auto line = worker(
        {"share-desktop", channel_id, "--width", "854", "--height", "480", "--fps", "30", "--bitrate-kbps", "2500"});
    // This option is a bare flag with no value after it: its presence must parse to true and its
    // absence to false.
    if (system_audio) line.push_back("--system-audio");
    return line;
}

// The viewer key stands bare among the positional arguments, before the options. That is the spot
// where a key with a leading hyphen could be mistaken for an option.
std::vector<std::string> p2p_share_line(const std::string& viewer) {
    return worker({"p2p-share-desktop", peer, request_id, viewer, "--width", "1920", "--height", "1080", "--fps", "60",
                   "--bitrate-kbps", "4000", "--system-audio"});
}

cmd::P2pShareDesktop p2p_share(const std::string& viewer) {
    return {
        address("192.0.2.10", 7000), uuid(request_id), viewer, address("0.0.0.0", 0), 1920, 1080, 60, 4000, true, 10};
}

// The fixed part ends with --keyboard-policy, so the first element of tail must be the policy
// word. With {"full", "--mouse"} the line ends in --keyboard-policy full --mouse; an empty tail
// would leave the option without its value.
std::vector<std::string> receive_line(const std::string& requester, std::vector<std::string> tail) {
    auto line = worker({"control-receive", request_id, requester, "--bind", "0.0.0.0:7000", "--timeout-seconds",
                        "86400", "--inject", "--keyboard-policy"});
    line.insert(line.end(), tail.begin(), tail.end());
    return line;
}

// The bind address, the timeout of 86400 and inject mirror the fixed tokens in receive_line, while
// the parameters mirror its tail. A field not assigned here keeps the value a new ControlReceive
// starts with.
cmd::ControlReceive receive(const std::string& requester, remote_input::KeyboardAccess access, bool keyboard,
                            bool mouse, bool gamepad, bool allow_enter, std::vector<std::string> keys) {
    cmd::ControlReceive command;
    command.bind = address("0.0.0.0", 7000);
    command.request_id = uuid(request_id);
    command.sender_public_key = requester;
    command.keyboard = keyboard;
    command.mouse = mouse;
    command.gamepad = gamepad;
    command.timeout_seconds = 86400;
    command.inject = true;
    command.keyboard_policy = access;
    command.allow_enter = allow_enter;
    // The keys are expected as separate entries although the command line carries them in one
    // token: "w,a,s,d,space" must come out as five strings.
    command.allowed_key = std::move(keys);
    return command;
}

using remote_input::KeyboardAccess;

// Each row holds a description, the tokens, and either the expected command with the server URL or
// the refusal text. The hyphen_key rows repeat ordinary cases with a key that looks like an
// option, and the empty microphone name must survive as an empty string. "Safe" is refused because
// policy words match by case, and a host name is refused where a peer address is wanted.
const std::vector<ParseCase> worker_cases = {
    {"voice call with the default threshold", voice_line("USB Mic (2- Audio)", "-42", "true"),
     Accepted{voice("USB Mic (2- Audio)", -42, true), desktop_url}},
    {"voice call with threshold zero and no suppression", voice_line("System default", "0", "false"),
     Accepted{voice("System default", 0, false), desktop_url}},
    {"voice call with an empty device name", voice_line("", "-60", "true"), Accepted{voice("", -60, true), desktop_url}},
    {"share desktop", share_line(false), Accepted{cmd::ShareDesktop{uuid(channel_id), 854, 480, 30, 2500, false}, desktop_url}},
    {"share desktop with system audio", share_line(true),
     Accepted{cmd::ShareDesktop{uuid(channel_id), 854, 480, 30, 2500, true}, desktop_url}},
    {"watch screen", worker({"watch-screen", channel_id}), Accepted{cmd::WatchScreen{uuid(channel_id)}, desktop_url}},
    {"direct share", p2p_share_line(key), Accepted{p2p_share(key), desktop_url}},
    {"direct share to a key beginning with a hyphen", p2p_share_line(hyphen_key), Accepted{p2p_share(hyphen_key), desktop_url}},
    {"direct watch", worker({"p2p-watch-screen", request_id, key, "--bind", "[::]:7001", "--timeout-seconds", "86400"}),
     Accepted{cmd::P2pWatchScreen{uuid(request_id), key, address("::", 7001), 86400}, desktop_url}},
    {"direct watch of a host key beginning with a hyphen",
     worker({"p2p-watch-screen", request_id, hyphen_key, "--bind", "0.0.0.0:7001", "--timeout-seconds", "86400"}),
     Accepted{cmd::P2pWatchScreen{uuid(request_id), hyphen_key, address("0.0.0.0", 7001), 86400}, desktop_url}},
    {"control host, safe with every permission and Enter",
     receive_line(key, {"safe", "--keyboard", "--mouse", "--gamepad", "--allow-enter"}),
     Accepted{receive(key, KeyboardAccess::Safe, true, true, true, true, {}), desktop_url}},
    {"control host, custom keys", receive_line(key, {"custom", "--keyboard", "--allowed-key", "w,a,s,d,space"}),
     Accepted{receive(key, KeyboardAccess::Custom, true, false, false, false, {"w", "a", "s", "d", "space"}), desktop_url}},
    {"control host, full with only the mouse", receive_line(hyphen_key, {"full", "--mouse"}),
     Accepted{receive(hyphen_key, KeyboardAccess::Full, false, true, false, false, {}), desktop_url}},
    {"control host, nothing granted", receive_line(key, {"safe"}),
     Accepted{receive(key, KeyboardAccess::Safe, false, false, false, false, {}), desktop_url}},
    {"control host, policy as typed in capitals is refused", receive_line(key, {"Safe", "--mouse"}),
     Refused{"[possible values: safe, custom, full]"}},
    {"control sender", worker({"control-stream", peer, request_id, key}),
     Accepted{cmd::ControlStream{address("192.0.2.10", 7000), uuid(request_id), key, address("0.0.0.0", 0), 10}, desktop_url}},
    {"control sender to a key beginning with a hyphen", worker({"control-stream", peer, request_id, hyphen_key}),
     Accepted{cmd::ControlStream{address("192.0.2.10", 7000), uuid(request_id), hyphen_key, address("0.0.0.0", 0), 10},
              desktop_url}},
    {"control sender to a typed host name is refused", worker({"control-stream", "host.example:7000", request_id, key}),
     Refused{"invalid value 'host.example:7000' for '<PEER>'"}},
};

// One test walks the whole table, so a new command line needs only a new row.
TEST(WorkerCommandLines, ParseAsTheDesktopMeansThem) {
    for (const auto& c : worker_cases) check_case(c);
}

}  // namespace
}  // namespace kestrion::cli::testing
