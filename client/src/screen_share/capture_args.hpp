#pragma once
// The ffmpeg command line of one desktop capture: the screen of $DISPLAY through x11grab (and, on
// request, a PulseAudio source), encoded as low-latency H.264 into an MPEG transport stream on stdout.

#include <string>
#include <vector>

#include "protocol/records/voice_records.hpp"
#include "screen_share/capture_encoder.hpp"

namespace kestrion::screen_share {

// Names the loopback audio source to capture with system audio; read at each call that needs it.
inline constexpr const char* audio_device_variable = "KESTRION_WINDOWS_AUDIO_DEVICE";
// The X display whose screen is captured.
inline constexpr const char* display_variable = "DISPLAY";

// The argument list after the program name. Every setting goes in unchanged. Fails when the display is
// not set, or when `system_audio` is set and the audio device variable is missing, not UTF-8 or blank.
std::vector<std::string> capture_args(const protocol::ScreenShareSettings& settings, CaptureEncoder encoder);

}  // namespace kestrion::screen_share
