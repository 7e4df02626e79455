/*
 * Checks the ffmpeg and viewer argument lists that screen sharing builds from its settings, the
 * chosen encoder and two environment variables. DISPLAY names the screen to capture, and the audio
 * device variable is consulted only when the settings ask for audio. Expected lists are compared
 * whole, so a change in the order of options fails as well. The error cases check the exact
 * messages, including nested causes.
 */
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/core/error.hpp"
#include "screen_share/capture_args.hpp"
#include "screen_share/media_processes.hpp"
#include "screen_test_support.hpp"

namespace kestrion::screen_share {
namespace {

using protocol::ScreenShareSettings;
using screen_testing::ScopedVariable;

// Splits at white space, so it cannot express an argument that contains a space; the device name
// test writes its list out for that reason.
std::vector<std::string> words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> list;
    for (std::string word; stream >> word;) list.push_back(word);
    return list;
}

// In order: width, height, frames per second, video rate in kbit/s, and whether audio is captured.
constexpr ScreenShareSettings defaults{1280, 720, 30, 2500, false};

struct ArgsCase {
    const char* name;
    ScreenShareSettings settings;
    CaptureEncoder encoder;
    // Holds the value of the audio device variable while the case runs, with nullopt for a
    // variable that is not set.
    std::optional<std::string> device;
    std::vector<std::string> expected;
};

// The buffer size is half the video rate in whole numbers: 2500 gives 1250, 2501 also gives 1250,
// and 1 gives 0. The -g value repeats the frame rate, which puts a key frame about once a second.
// The filter shrinks the picture to fit without distorting it and pads the rest evenly. Without
// audio the list has -an in place of the Opus options.
const std::vector<ArgsCase> args_cases = {
    {"defaults without audio, software encoder", defaults, CaptureEncoder::libx264, std::nullopt,
     words("-hide_banner -loglevel warning -f x11grab -framerate 30 -i :7 -vf "
           "scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2 -c:v libx264 "
           "-b:v 2500k -maxrate 2500k -bufsize 1250k -pix_fmt yuv420p -g 30 -preset ultrafast -tune zerolatency "
           "-an -f mpegts pipe:1")},
    {"audio with NVIDIA", {1920, 1080, 60, 8000, true}, CaptureEncoder::h264_nvenc, "monitor.sink",
     words("-hide_banner -loglevel warning -f x11grab -framerate 60 -i :7 -f pulse -i monitor.sink -vf "
           "scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2 -c:v h264_nvenc "
           "-b:v 8000k -maxrate 8000k -bufsize 4000k -pix_fmt yuv420p -g 60 -preset p1 -tune ull -rc cbr "
           "-c:a libopus -b:a 96k -f mpegts pipe:1")},
    {"Intel options", defaults, CaptureEncoder::h264_qsv, std::nullopt,
     words("-hide_banner -loglevel warning -f x11grab -framerate 30 -i :7 -vf "
           "scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2 -c:v h264_qsv "
           "-b:v 2500k -maxrate 2500k -bufsize 1250k -pix_fmt yuv420p -g 30 -preset veryfast -low_delay_brc 1 "
           "-an -f mpegts pipe:1")},
    {"AMD options", defaults, CaptureEncoder::h264_amf, std::nullopt,
     words("-hide_banner -loglevel warning -f x11grab -framerate 30 -i :7 -vf "
           "scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2 -c:v h264_amf "
           "-b:v 2500k -maxrate 2500k -bufsize 1250k -pix_fmt yuv420p -g 30 -quality speed -usage lowlatency "
           "-an -f mpegts pipe:1")},
    {"odd rate rounds the buffer down, zero frame rate passes", {640, 480, 0, 2501, false}, CaptureEncoder::libx264,
     std::nullopt,
     words("-hide_banner -loglevel warning -f x11grab -framerate 0 -i :7 -vf "
           "scale=640:480:force_original_aspect_ratio=decrease,pad=640:480:(ow-iw)/2:(oh-ih)/2 -c:v libx264 "
           "-b:v 2501k -maxrate 2501k -bufsize 1250k -pix_fmt yuv420p -g 0 -preset ultrafast -tune zerolatency "
           "-an -f mpegts pipe:1")},
    {"a rate of 1 gives a zero buffer, the largest sizes pass", {65535, 65535, 255, 1, false},
     CaptureEncoder::libx264, std::nullopt,
     words("-hide_banner -loglevel warning -f x11grab -framerate 255 -i :7 -vf "
           "scale=65535:65535:force_original_aspect_ratio=decrease,pad=65535:65535:(ow-iw)/2:(oh-ih)/2 -c:v libx264 "
           "-b:v 1k -maxrate 1k -bufsize 0k -pix_fmt yuv420p -g 255 -preset ultrafast -tune zerolatency "
           "-an -f mpegts pipe:1")},
};

TEST(CaptureArgs, BuildsTheListForEachEncoderAndAudioChoice) {
    // The value appears in the expected lists as the x11grab input, so the result does not depend
    // on the display of the machine running the test.
    const ScopedVariable display("DISPLAY", ":7");
    for (const auto& test : args_cases) {
        // Set anew for each case, so one case's device does not carry over to the next.
        const ScopedVariable device(audio_device_variable, test.device);
        EXPECT_EQ(capture_args(test.settings, test.encoder), test.expected) << test.name;
    }
}

TEST(CaptureArgs, HasTheDocumentedLengths) {
    const ScopedVariable display("DISPLAY", ":7");
    // The name contains a space but must count as a single argument; splitting it would make the
    // list 41 long.
    const ScopedVariable device(audio_device_variable, "Stereo Mix");
    // Compared with the 31 below, audio adds four input arguments and replaces -an with four codec
    // arguments, and this encoder has two more of its own: 31 + 4 + 3 + 2 = 40.
    EXPECT_EQ(capture_args({1280, 720, 30, 2500, true}, CaptureEncoder::h264_nvenc).size(), 40u);
    EXPECT_EQ(capture_args(defaults, CaptureEncoder::libx264).size(), 31u);
}

TEST(CaptureArgs, KeepsSurroundingSpacesOfTheDeviceName) {
    const ScopedVariable display("DISPLAY", ":7");
    const ScopedVariable device(audio_device_variable, " Stereo Mix ");
    const auto args = capture_args({1280, 720, 30, 2500, true}, CaptureEncoder::libx264);
    // Stops here if the list is short, because the iterators below would otherwise run past its
    // end.
    ASSERT_GE(args.size(), 13u);
    // Nine arguments come before the audio input, so its four stand at positions 9 to 12. The
    // spaces must survive, since the name has to match the device exactly.
    EXPECT_EQ((std::vector<std::string>(args.begin() + 9, args.begin() + 13)),
              (std::vector<std::string>{"-f", "pulse", "-i", " Stereo Mix "}));
}

TEST(CaptureArgs, IgnoresTheDeviceVariableWithoutAudio) {
    const ScopedVariable display("DISPLAY", ":7");
    // Both values are errors when audio is on, so the absence of an exception shows that the
    // variable has no effect here.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("   ")}) {
        const ScopedVariable device(audio_device_variable, value);
        EXPECT_NO_THROW(capture_args(defaults, CaptureEncoder::libx264));
    }
}

struct DeviceFailure {
    const char* name;
    std::optional<std::string> value;
    // The expected messages from the outermost error to its innermost cause.
    std::vector<std::string> chain;
};

// The outer message for both an unset and an undecodable variable; the cause beneath it tells the
// two apart.
const char* const missing_device_message =
    "system audio on Windows needs a loopback capture device name in KESTRION_WINDOWS_AUDIO_DEVICE (for example, "
    "Stereo Mix)";

// In the second case the lone byte E9 is not valid UTF-8, and the message shows it as the escape
// \xE9. The last case mixes ASCII white space with U+00A0 and U+3000, so blank is meant in the
// Unicode sense.
const std::vector<DeviceFailure> device_failures = {
    {"unset", std::nullopt, {missing_device_message, "environment variable not found"}},
    {"not UTF-8", std::string("caf\xE9 mix"),
     {missing_device_message, "environment variable was not valid unicode: \"caf\\xE9 mix\""}},
    {"empty", "", {"KESTRION_WINDOWS_AUDIO_DEVICE cannot be empty"}},
    {"spaces only", "   ", {"KESTRION_WINDOWS_AUDIO_DEVICE cannot be empty"}},
    {"tabs, line feeds and no-break spaces", "\t\n\xC2\xA0\xE3\x80\x80", {"KESTRION_WINDOWS_AUDIO_DEVICE cannot be empty"}},
};

TEST(CaptureArgs, RefusesAMissingOrBlankDeviceWithAudio) {
    // With a display present, the error can only be about the audio device.
    const ScopedVariable display("DISPLAY", ":7");
    for (const auto& test : device_failures) {
        const ScopedVariable device(audio_device_variable, test.value);
        try {
            capture_args({1280, 720, 30, 2500, true}, CaptureEncoder::libx264);
            // Reached only if nothing was thrown; without it, a missing error would let the test
            // pass.
            ADD_FAILURE() << test.name << ": no error";
        } catch (const Error& error) {
            EXPECT_EQ(error_chain(error), test.chain) << test.name;
        }
    }
}

TEST(CaptureArgs, NeedsADisplay) {
    // An empty DISPLAY is treated like one that is not set, and gives the same message.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const ScopedVariable display("DISPLAY", value);
        try {
            capture_args(defaults, CaptureEncoder::libx264);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "screen capture needs an X display: DISPLAY is not set");
        }
    }
}

TEST(ViewerArgs, ReadTheStreamFromStandardInputWithoutBuffering) {
    // The final - makes the viewer read from standard input, where the stream is to be piped.
    EXPECT_EQ(viewer_args(), words("-hide_banner -loglevel warning -fflags nobuffer -flags low_delay -framedrop -"));
}

TEST(ProbeArgs, EncodeOneGeneratedFrameAndDiscardIt) {
    // The frame comes from ffmpeg's own color source and goes to the null output, so the probe
    // needs neither a display nor a file and tests just whether the encoder works.
    EXPECT_EQ(probe_args(CaptureEncoder::h264_qsv),
              words("-hide_banner -loglevel error -f lavfi -i color=size=64x64:rate=1 -frames:v 1 -c:v h264_qsv "
                    "-f null -"));
}

TEST(EncoderName, IsTheFfmpegName) {
    // These strings are passed to ffmpeg after -c:v, so they must match its encoder names exactly.
    EXPECT_EQ(encoder_name(CaptureEncoder::h264_nvenc), "h264_nvenc");
    EXPECT_EQ(encoder_name(CaptureEncoder::h264_qsv), "h264_qsv");
    EXPECT_EQ(encoder_name(CaptureEncoder::h264_amf), "h264_amf");
    EXPECT_EQ(encoder_name(CaptureEncoder::libx264), "libx264");
}

}  // namespace
}  // namespace kestrion::screen_share
