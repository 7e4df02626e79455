/*
 * Builds the argument list from the share's settings, the chosen encoder and two environment
 * variables. Order matters throughout, because ffmpeg applies options to the input or output that
 * follows them: screen input, optional audio input, then filter, codecs and output. Missing or
 * unusable variables are thrown as errors while the list is built, before any process exists.
 */
#include "screen_share/capture_args.hpp"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "api/utf8.hpp"
#include "protocol/core/error.hpp"
#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::screen_share {
namespace {

// The raw value in double quotes, with bytes that are not printable ASCII as \xNN escapes.
std::string quoted_raw(std::string_view value) {
    // The bytes a, " and 0xFF come out as "a\"\xFF", so the message stays readable whatever the
    // variable holds.
    std::string text = "\"";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            text += fmt::format("\\x{:02X}", byte);
        }
    }
    return text + "\"";
}

std::string audio_device() {
    constexpr const char* missing_device =
        "system audio on Windows needs a loopback capture device name in KESTRION_WINDOWS_AUDIO_DEVICE "
        "(for example, Stereo Mix)";
    const char* raw = std::getenv(audio_device_variable);
    try {
        // Thrown only to be caught below, where it gets the advice on the variable as context; the
        // inner text tells a missing value from a badly encoded one.
        if (raw == nullptr) throw Error("environment variable not found");
        if (!api::is_valid_utf8(as_bytes(raw))) {
            throw Error("environment variable was not valid unicode: " + quoted_raw(raw));
        }
    } catch (const Error&) {
        throw_with_context(missing_device);
    }
    const std::string value = raw;
    // Only the emptiness test trims: a device name with surrounding spaces is used as it stands.
    if (remote_input::trim_white_space(value).empty()) throw Error("KESTRION_WINDOWS_AUDIO_DEVICE cannot be empty");
    return value;
}

std::string display() {
    const char* value = std::getenv(display_variable);
    // An empty DISPLAY counts as not set.
    if (value == nullptr || *value == '\0') throw Error("screen capture needs an X display: DISPLAY is not set");
    return value;
}

// A rate of 6000 becomes "6000k", which ffmpeg reads as 6000 times 1000 bits per second.
std::string kbps(std::uint32_t rate) { return fmt::format("{}k", rate); }

std::vector<std::string> low_latency_options(CaptureEncoder encoder) {
    // The encoders do not share their option names, so each gets its own set for speed over
    // compression.
    switch (encoder) {
    case CaptureEncoder::h264_nvenc:
        return {"-preset", "p1", "-tune", "ull", "-rc", "cbr"};
    case CaptureEncoder::h264_qsv:
        return {"-preset", "veryfast", "-low_delay_brc", "1"};
    case CaptureEncoder::h264_amf:
        return {"-quality", "speed", "-usage", "lowlatency"};
    case CaptureEncoder::libx264:
        return {"-preset", "ultrafast", "-tune", "zerolatency"};
    }
    return {};
}

}  // namespace

std::vector<std::string> capture_args(const protocol::ScreenShareSettings& settings, CaptureEncoder encoder) {
    const std::string fps = std::to_string(settings.fps);
    // The display is looked up here, so when both variables are missing, the display is the one
    // reported.
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "warning",
                                     "-f", "x11grab", "-framerate", fps, "-i", display()};
    if (settings.system_audio) {
        const std::string device = audio_device();
        args.insert(args.end(), {"-f", "pulse", "-i", device});
    }
    // The picture is scaled to fit and then centred on black bars. For 1280x720, a 1920x1200
    // screen shrinks by 0.6 to 1152x720 and gets (1280 - 1152) / 2 = 64 pixels on each side. The
    // rate buffer holds half a second: 6000 gives "3000k", and an odd rate rounds down. A group
    // length equal to the frame rate puts a key frame about once a second, where a viewer who
    // joins late can start.
    args.insert(args.end(),
                {"-vf",
                 fmt::format("scale={0}:{1}:force_original_aspect_ratio=decrease,pad={0}:{1}:(ow-iw)/2:(oh-ih)/2",
                             settings.width, settings.height),
                 "-c:v", std::string(encoder_name(encoder)),
                 "-b:v", kbps(settings.bitrate_kbps), "-maxrate", kbps(settings.bitrate_kbps),
                 "-bufsize", kbps(settings.bitrate_kbps / 2),
                 "-pix_fmt", "yuv420p", "-g", fps});
    const auto options = low_latency_options(encoder);
    args.insert(args.end(), options.begin(), options.end());
    if (settings.system_audio) {
        args.insert(args.end(), {"-c:a", "libopus", "-b:a", "96k"});
    } else {
        // States outright that the output has no sound.
        args.push_back("-an");
    }
    args.insert(args.end(), {"-f", "mpegts", "pipe:1"});
    return args;
}

}  // namespace kestrion::screen_share
