#pragma once
// The one unit of audio passed between devices, pipeline, soundboard and call: 20 ms of 48 kHz mono
// float samples within -1..1. Frames arrive as plain vectors so that a wrong length can be refused.

#include <cstddef>
#include <vector>

namespace kestrion::audio {

inline constexpr int sample_rate = 48'000;
inline constexpr std::size_t frame_samples = 960;

using AudioFrame = std::vector<float>;

}  // namespace kestrion::audio
