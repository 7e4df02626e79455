/*
 * Describes the voice, screen-share and video subcommands. The four that send a stream share their
 * size, rate and audio options through stream_settings, which adds them to a definition already
 * begun. Those four are therefore built first as named objects and then placed in the returned
 * list among the entries written inline. Where an object is built does not matter for the result;
 * only its place in the list does.
 */
#include "cli/definitions/definitions.hpp"

namespace kestrion::cli::definitions {
namespace {

// The stream settings shared by the media subcommands; p2p-share-desktop has its own rate defaults.
template <typename Alternative>
Define<Alternative>& stream_settings(Define<Alternative>& define, std::string_view fps,
                                     std::string_view bitrate_kbps, std::string_view system_audio_help = {}) {
    // Returns the same object it was given, so a caller can chain further options, as
    // p2p-share-desktop does. Size is fixed at 1280 by 720 for all callers, while the two rates
    // come from them. The help text belongs to system_audio, the last argument added, and is empty
    // for callers that pass none.
    return define.option("width", &Alternative::width)
        .default_value("1280")
        .option("height", &Alternative::height).default_value("720")
        .option("fps", &Alternative::fps).default_value(fps)
        .option("bitrate_kbps", &Alternative::bitrate_kbps).default_value(bitrate_kbps)
        .flag("system_audio", &Alternative::system_audio).help(system_audio_help);
}

}  // namespace

std::vector<SubcommandDefinition> voice_and_screen() {
    using namespace cmd;
    // Used for both the microphone and the output of voice-call, so the two defaults stay the same
    // text.
    constexpr std::string_view default_device = "System default";

    // Needs a name because stream_settings takes a non-const reference, which cannot bind to a
    // temporary.
    Define<StartScreen> start_screen("start-screen", "Start or refresh a centralized screen-share session");
    start_screen.positional("channel_id", &StartScreen::channel_id);
    stream_settings(start_screen, "30", "2500");

    Define<PublishVideo> publish_video("publish-video",
                                       "Publish an encoded video file or named pipe to a voice channel");
    publish_video.positional("channel_id", &PublishVideo::channel_id).positional("file", &PublishVideo::file);
    stream_settings(publish_video, "30", "2500");

    Define<ShareDesktop> share_desktop("share-desktop",
                                       "Capture the primary desktop and publish it (Windows and Linux)");
    share_desktop.positional("channel_id", &ShareDesktop::channel_id);
    // The only caller that passes a help text for system_audio.
    stream_settings(share_desktop, "30", "2500", "Include the default system output when the platform supports it");

    Define<P2pShareDesktop> p2p_share("p2p-share-desktop",
                                      "Share the desktop directly with one approved remote-control peer");
    // Port 0 lets the system choose the sender's port; the viewer's side, p2p-watch-screen, binds
    // the fixed port 7001 instead, so that the peer argument can name it.
    p2p_share.positional("peer", &P2pShareDesktop::peer)
        .positional("request_id", &P2pShareDesktop::request_id)
        .positional("viewer_public_key", &P2pShareDesktop::viewer_public_key).code_text()
        .option("bind", &P2pShareDesktop::bind).default_value("0.0.0.0:0");
    // Twice the frame rate of the channel commands, 60 against 30, and 4000 kbps against 2500. The
    // timeout is chained on the returned reference and so lands in p2p_share itself.
    stream_settings(p2p_share, "60", "4000")
        .option("handshake_timeout_seconds", &P2pShareDesktop::handshake_timeout_seconds).default_value("10");

    // Twelve entries for positions 34 to 45; the named definitions are copied in where they stand.
    // activation_threshold needs negative_numbers because a value such as -42 begins with a dash
    // and could otherwise be read as an option. noise_suppression takes a value and is not a flag:
    // it is on by default, so the user must be able to pass false.
    return {
        Define<VoiceCall>("voice-call", "Run an audible end-to-end encrypted desktop voice call until interrupted")
            .positional("server_id", &VoiceCall::server_id)
            .positional("channel_id", &VoiceCall::channel_id)
            .option("microphone", &VoiceCall::microphone).default_value(default_device)
            .option("output", &VoiceCall::output).default_value(default_device)
            .option("activation_threshold", &VoiceCall::activation_threshold)
                .default_value("-42").negative_numbers()
            .option("noise_suppression", &VoiceCall::noise_suppression).default_value("true")
            .option("control_file", &VoiceCall::control_file)
                .help("Small GUI-owned state file containing mute, deafen, PTT, and volumes").hidden()
            .option("status_file", &VoiceCall::status_file)
                .help("File the call keeps its stage and a beat in, for the GUI that started it").hidden(),
        one_positional("voice-participants", "channel_id", &VoiceParticipants::channel_id),
        one_positional("leave-voice", "channel_id", &LeaveVoice::channel_id),
        start_screen,
        one_positional("screen", "channel_id", &Screen::channel_id),
        one_positional("stop-screen", "channel_id", &StopScreen::channel_id),
        publish_video,
        Define<ViewVideo>("view-video", "Receive the current channel video into a media file or named pipe")
            .positional("channel_id", &ViewVideo::channel_id)
            .positional("output", &ViewVideo::output)
            .option("max_seconds", &ViewVideo::max_seconds)
                .default_value("0")
                .help("Stop after this many seconds; zero waits until the stream ends"),
        share_desktop,
        one_positional("watch-screen", "channel_id", &WatchScreen::channel_id,
                       "View the current screen share in a native player window"),
        p2p_share,
        Define<P2pWatchScreen>("p2p-watch-screen", "Receive an approved host's direct low-latency desktop stream")
            .positional("request_id", &P2pWatchScreen::request_id)
            .positional("host_public_key", &P2pWatchScreen::host_public_key).code_text()
            .option("bind", &P2pWatchScreen::bind).default_value("0.0.0.0:7001")
            .option("timeout_seconds", &P2pWatchScreen::timeout_seconds).default_value("60"),
    };
}

}  // namespace kestrion::cli::definitions
