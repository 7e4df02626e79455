// The worker command lines the windows start, token by token, and read back by the command line's own
// parser so that a misspelt option would show here and not only in a worker log.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "cli/args.hpp"
#include "gui/desktop/voice_control_file.hpp"
#include "gui/desktop/worker_arguments.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

using Tokens = std::vector<std::string>;

// Builds the command line of each kind of worker from fixed ids and settings and compares it token
// by token. Most lists then go through `parsed_as`, which runs the program's own parser over them,
// so the builder and the parser are held to the same option names and value forms. Inputs that
// must be refused go through `failure_chain`, which turns the exception into one comparable
// string. Two further tests cover the paths of the voice files and the cleaning of typed key
// lists.
const Uuid channel = *Uuid::parse("0b7c2d7e-54c1-4d2a-9a43-31d0e9a1c001");
const Uuid request = *Uuid::parse("5f0e1c22-8a7b-4c3d-8e9f-a0b1c2d3e4f5");
const std::string peer_key = "e7PqXw5Q0m4Gk2mPq2m3Yd3bX2g5Wq6Lr8Nf9Ht1Jk0";

// Puts the program name and a server option in front, as the parser expects a full command line,
// and returns the subcommand as `Command`. A refusal or another subcommand is recorded as a
// failure and gives a default-made `Command`, so the caller's checks go on and fail as well
// instead of crashing.
template <typename Command>
Command parsed_as(const WorkerArguments& arguments) {
    std::vector<std::string> argv{"kestrion", "--server", "http://127.0.0.1:1"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The lookup finds nothing for any name, so the result depends on the tokens alone and not on
    // the machine running the test.
    const auto outcome = cli::parse_args(argv, [](const std::string&) { return std::nullopt; });
    const auto* args = std::get_if<cli::Args>(&outcome);
    if (!args) {
        ADD_FAILURE() << "refused: " << std::get<cli::ParseExit>(outcome).standard_error;
        return {};
    }
    // A line without any subcommand ends up as a null pointer too and is reported in the same way
    // as a wrong one.
    const auto* command = args->command ? std::get_if<Command>(&*args->command) : nullptr;
    if (!command) {
        ADD_FAILURE() << "parsed as another subcommand";
        return {};
    }
    // Returned by value, since the pointer leads into the local `outcome`.
    return *command;
}

// Joins the messages of a nested exception with " <- ", the outer one first, so one comparison
// covers both the context and the cause. A builder that does not throw gives "no error", which
// matches none of the expected texts.
std::string failure_chain(const std::function<void()>& build) {
    try {
        build();
    } catch (const std::exception& error) {
        std::string text;
        for (const auto& message : error_chain(error)) text += (text.empty() ? "" : " <- ") + message;
        return text;
    }
    return "no error";
}

// The list is the subcommand, two ids and six options with one value each, fifteen tokens in all.
// Reading it back matters most for the threshold: "-42" starts with a dash and must still be taken
// as a value, not as an option.
TEST(VoiceCallArguments, ThirteenTokensWithTheThresholdAsOneToken) {
    const Uuid server = *Uuid::parse("9a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
    const std::filesystem::path control = "/run/user/1000/kestrion-voice-42-" + channel.to_string() + ".state";
    const std::filesystem::path status = "/run/user/1000/kestrion-voice-42-" + channel.to_string() + ".status";
    struct Case {
        std::int32_t threshold;
        bool noise_suppression;
        const char* threshold_token;
        const char* suppression_token;
    };
    // A negative, a zero and a positive threshold. Noise suppression is passed as the word "true"
    // or "false", not as a flag that is there or left out.
    const Case cases[] = {{-42, true, "-42", "true"}, {0, false, "0", "false"}, {7, true, "7", "true"}};
    for (const auto& c : cases) {
        VoiceSettings settings;
        // A device name with blanks and brackets stays one token; no quoting is added, as the
        // arguments are passed as a list.
        settings.microphone = "USB Mic (2)";
        settings.output = "System default";
        settings.activation_threshold = c.threshold;
        settings.noise_suppression = c.noise_suppression;
        const auto arguments = voice_call_arguments(server, channel, settings, control, status);
        EXPECT_EQ(arguments, (Tokens{"voice-call", server.to_string(), channel.to_string(), "--microphone",
                                     "USB Mic (2)", "--output", "System default", "--activation-threshold",
                                     c.threshold_token, "--noise-suppression", c.suppression_token, "--control-file",
                                     control.string(), "--status-file", status.string()}));
        const auto call = parsed_as<cmd::VoiceCall>(arguments);
        EXPECT_EQ(call.server_id, server);
        EXPECT_EQ(call.channel_id, channel);
        EXPECT_EQ(call.microphone, "USB Mic (2)");
        EXPECT_EQ(call.activation_threshold, c.threshold);
        EXPECT_EQ(call.noise_suppression, c.noise_suppression);
        EXPECT_EQ(call.control_file, control);
        EXPECT_EQ(call.status_file, status);
    }
}

TEST(VoiceControlFilePath, NamedForProcessAndChannelInThePrivateRuntimeFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because the `setenv` calls below may invalidate the pointer from `getenv`.
    // After that `saved` is only tested for null, to tell an unset variable from an empty one.
    const std::string restore = saved ? saved : "";
    const std::string name = "kestrion-voice-" + std::to_string(::getpid()) + "-" + channel.to_string() + ".state";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(voice_control_file_path(channel), std::filesystem::path("/run/user/4242") / name);
    // The expected name drops the five letters of "state" but keeps the dot, then adds "status":
    // the two files differ only in their ending.
    EXPECT_EQ(voice_status_file_path(channel),
              std::filesystem::path("/run/user/4242") / (name.substr(0, name.size() - 5) + "status"));
    // Elsewhere a private folder of this user's own in the temporary folder.
    const auto private_folder = std::filesystem::temp_directory_path() / ("kestrion-" + std::to_string(::getuid()));
    ::setenv("XDG_RUNTIME_DIR", "relative/not/trusted", 1);
    // A relative path in the variable is not used; the result is the same as with the variable
    // unset.
    EXPECT_EQ(voice_control_file_path(channel), private_folder / name);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(voice_control_file_path(channel), private_folder / name);
    // If the variable was not set at the start, the `unsetenv` above has already restored that.
    if (saved) ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

TEST(ShareDesktopArguments, QualityPresetsAndSystemAudio) {
    struct Case {
        // Filled by position as width, height, frame rate, bitrate and system audio.
        protocol::ScreenShareSettings settings;
        Tokens expected;
    };
    const std::string id = channel.to_string();
    const Case cases[] = {
        {{1280, 720, 30, 2500, false},
         {"share-desktop", id, "--width", "1280", "--height", "720", "--fps", "30", "--bitrate-kbps", "2500"}},
        {{640, 360, 15, 400, false},
         {"share-desktop", id, "--width", "640", "--height", "360", "--fps", "15", "--bitrate-kbps", "400"}},
        {{854, 480, 60, 6000, true},
         {"share-desktop", id, "--width", "854", "--height", "480", "--fps", "60", "--bitrate-kbps", "6000",
          "--system-audio"}},
    };
    // System audio is a flag without a value: it is the last token when on and absent when off,
    // and the parser must read its absence as false.
    for (const auto& c : cases) {
        const auto arguments = share_desktop_arguments(channel, c.settings);
        EXPECT_EQ(arguments, c.expected);
        const auto share = parsed_as<cmd::ShareDesktop>(arguments);
        EXPECT_EQ(share.channel_id, channel);
        EXPECT_EQ(share.width, c.settings.width);
        EXPECT_EQ(share.height, c.settings.height);
        EXPECT_EQ(share.fps, c.settings.fps);
        EXPECT_EQ(share.bitrate_kbps, c.settings.bitrate_kbps);
        EXPECT_EQ(share.system_audio, c.settings.system_audio);
    }
}

TEST(WatchScreenArguments, ChannelOnly) {
    const auto arguments = watch_screen_arguments(channel);
    EXPECT_EQ(arguments, (Tokens{"watch-screen", channel.to_string()}));
    EXPECT_EQ(parsed_as<cmd::WatchScreen>(arguments).channel_id, channel);
}

TEST(CleanedKeyList, TrimsAndDropsEmptyPieces) {
    // The second case splits at the commas into "  w ", " a ", "", " s ", "d " and "  "; trimming
    // leaves two empty pieces, which are dropped, giving "w,a,s,d". An input of only commas and
    // blanks gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"w,a,s,d,space", "w,a,s,d,space"},
        {"  w , a ,, s ,d ,  ", "w,a,s,d"},
        {",,enter", "enter"},
        {"\xE2\x80\x83" "q\t,\ne", "q,e"},   // U+2003 EM SPACE counts as white space
        {" , ,, ", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(cleaned_key_list(text), expected) << text;
}

TEST(ControlReceiveArguments, PolicyAndPermissionTokens) {
    struct Case {
        const char* what;
        // Filled by position as listen address, policy word, key list and whether Enter is
        // allowed.
        HostInputPolicy host;
        protocol::ControlPermissions granted;
        Tokens tail;   // after "--keyboard-policy"
    };
    // Each extra belongs to one policy word. Enter is passed on only under "safe", so the "full"
    // and "custom" cases set it and expect no flag; the key list is passed on only under "custom",
    // so the first case fills it in vain. The word itself is neither trimmed nor lowercased.
    const Case cases[] = {
        {"safe, keyboard only", {"0.0.0.0:7000", "safe", "w,a,s,d,space", false}, {true, false, false},
         {"safe", "--keyboard"}},
        {"safe with Enter comes after the flags", {"0.0.0.0:7000", "safe", "", true}, {true, true, true},
         {"safe", "--keyboard", "--mouse", "--gamepad", "--allow-enter"}},
        {"mouse alone", {"0.0.0.0:7000", "safe", "", false}, {false, true, false}, {"safe", "--mouse"}},
        {"nothing granted", {"0.0.0.0:7000", "full", "", true}, {false, false, false}, {"full"}},
        {"custom key list cleaned", {"0.0.0.0:7000", "custom", " w , a,,space ", true}, {true, false, false},
         {"custom", "--keyboard", "--allowed-key", "w,a,space"}},
        {"'Safe' is passed as typed and adds nothing", {"0.0.0.0:7000", "Safe", "", true}, {true, false, false},
         {"Safe", "--keyboard"}},
        {"' safe' is passed as typed and adds nothing", {"0.0.0.0:7000", " safe", "", true}, {true, false, false},
         {" safe", "--keyboard"}},
    };
    for (const auto& c : cases) {
        // The part that does not vary with policy or permissions. The timeout of 86400 seconds is
        // 24 hours.
        Tokens expected{"control-receive", request.to_string(), peer_key, "--bind", std::string(c.host.listen_address),
                        "--timeout-seconds", "86400", "--inject", "--keyboard-policy"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(control_receive_arguments(request, peer_key, c.host, c.granted), expected) << c.what;
    }
}

TEST(ControlReceiveArguments, ReadBackByTheWorkerParser) {
    // The brackets keep the colons of an IPv6 address apart from the one before the port, read
    // back below as 7100.
    const HostInputPolicy host{"[::]:7100", "custom", "w, enter", false};
    const auto receive = parsed_as<cmd::ControlReceive>(
        control_receive_arguments(request, peer_key, host, {true, true, false}));
    EXPECT_EQ(receive.request_id, request);
    EXPECT_EQ(receive.sender_public_key, peer_key);
    EXPECT_EQ(receive.bind.port(), 7100);
    EXPECT_EQ(receive.timeout_seconds, 86400u);
    EXPECT_TRUE(receive.inject);
    EXPECT_EQ(receive.keyboard_policy, cmd::KeyboardAccess::Custom);
    EXPECT_TRUE(receive.keyboard);
    EXPECT_TRUE(receive.mouse);
    EXPECT_FALSE(receive.gamepad);
    EXPECT_FALSE(receive.allow_enter);
    // The typed "w, enter" travels as the single token "w,enter", and the parser splits it into
    // two keys again.
    EXPECT_EQ(receive.allowed_key, (std::vector<std::string>{"w", "enter"}));

    const auto safe = parsed_as<cmd::ControlReceive>(
        control_receive_arguments(request, peer_key, {"127.0.0.1:7000", "safe", "", true}, {true, false, false}));
    EXPECT_EQ(safe.keyboard_policy, cmd::KeyboardAccess::Safe);
    EXPECT_TRUE(safe.allow_enter);
}

TEST(WorkerArguments, RefusedInputs) {
    const HostInputPolicy bad_listen{"localhost:7000", "safe", "", false};
    // The address is valid here, so the key list is the only reason to refuse: its pieces are all
    // blank and cleaning leaves nothing.
    const HostInputPolicy no_keys{"0.0.0.0:7000", "custom", " , ,", false};
    // The three kinds of address fail with the same inner message, so the outer one must say which
    // field was wrong: listen, host or viewer. A host name is refused like a missing port, since
    // only a literal IP address with a port is accepted.
    const struct {
        const char* what;
        std::function<void()> build;
        const char* expected;
    } cases[] = {
        {"host name to listen on", [&] { control_receive_arguments(request, peer_key, bad_listen, {}); },
         "listen address must be an IP address and port <- "
         "invalid socket address syntax: expected IPv4:PORT or [IPv6]:PORT"},
        {"custom without keys", [&] { control_receive_arguments(request, peer_key, no_keys, {true, false, false}); },
         "custom keyboard access needs at least one key"},
        {"host address without port", [] { control_stream_arguments("192.0.2.7", request, peer_key); },
         "host address must be an IP address and port <- "
         "invalid socket address syntax: expected IPv4:PORT or [IPv6]:PORT"},
        {"viewer address is a host name", [] { p2p_share_desktop_arguments("viewer.example:7001", request, peer_key, {}); },
         "viewer address must be an IP address and port <- "
         "invalid socket address syntax: expected IPv4:PORT or [IPv6]:PORT"},
        {"listen address blank", [] { p2p_watch_screen_arguments(request, peer_key, ""); },
         "viewer listen address must be an IP address and port <- "
         "invalid socket address syntax: expected IPv4:PORT or [IPv6]:PORT"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_chain(c.build), c.expected) << c.what;
}

TEST(ControlStreamArguments, AddressAsTyped) {
    // The host's address is a positional argument ahead of the request id and is passed as typed.
    const auto arguments = control_stream_arguments("198.51.100.4:7000", request, peer_key);
    EXPECT_EQ(arguments, (Tokens{"control-stream", "198.51.100.4:7000", request.to_string(), peer_key}));
    const auto stream = parsed_as<cmd::ControlStream>(arguments);
    EXPECT_EQ(stream.request_id, request);
    EXPECT_EQ(stream.recipient_public_key, peer_key);
    EXPECT_EQ(stream.peer.port(), 7000);
}

TEST(DirectVideoArguments, HostAndViewer) {
    // The viewer's address comes first, as in the control stream, and the video options follow in
    // the same form as for sharing to a channel.
    const auto host = p2p_share_desktop_arguments("[::]:7001", request, peer_key, {1280, 720, 30, 2500, true});
    EXPECT_EQ(host, (Tokens{"p2p-share-desktop", "[::]:7001", request.to_string(), peer_key, "--width", "1280",
                            "--height", "720", "--fps", "30", "--bitrate-kbps", "2500", "--system-audio"}));
    const auto share = parsed_as<cmd::P2pShareDesktop>(host);
    EXPECT_EQ(share.viewer_public_key, peer_key);
    EXPECT_TRUE(share.system_audio);

    // The viewer's address is the one it listens on itself, so it follows `--bind` and is not
    // positional. Both sides receive the same `peer_key`, which the host reads as the viewer's key
    // and the viewer as the host's.
    const auto viewer = p2p_watch_screen_arguments(request, peer_key, "0.0.0.0:7001");
    EXPECT_EQ(viewer, (Tokens{"p2p-watch-screen", request.to_string(), peer_key, "--bind", "0.0.0.0:7001",
                              "--timeout-seconds", "86400"}));
    const auto watch = parsed_as<cmd::P2pWatchScreen>(viewer);
    EXPECT_EQ(watch.host_public_key, peer_key);
    EXPECT_EQ(watch.timeout_seconds, 86400u);
}

}  // namespace
}  // namespace kestrion::gui
