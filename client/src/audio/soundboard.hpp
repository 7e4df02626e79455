#pragma once
// The soundboard's three short synthesised clips, computed on request as 20 ms frames so that they go
// through the voice encoder like speech: kind 1 a warbling tone (45 frames), kind 2 two pulsing tones
// (55 frames), any other kind an 880/660 Hz alert (32 frames).

#include <cstdint>
#include <vector>

#include "audio/audio_frame.hpp"

namespace kestrion::audio {

std::vector<AudioFrame> soundboard_clip(std::uint8_t kind);

}  // namespace kestrion::audio
