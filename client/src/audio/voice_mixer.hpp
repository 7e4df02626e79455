#pragma once
// Mixing remote members into one output frame. Each addition is clamped at once, so the result depends
// on the order of the senders only where a sum would leave -1..1.

#include <span>

#include "audio/audio_frame.hpp"

namespace kestrion::audio {

// mix[i] = clamp(mix[i] + samples[i], -1, 1) for the 960 samples.
void mix_into(std::span<float, frame_samples> mix, std::span<const float, frame_samples> samples);

// The first `count` samples scaled by `volume` and clamped to -1..1; the rest of the frame set to zero.
void apply_volume(std::span<float, frame_samples> samples, std::size_t count, float volume);

// apply_volume, then mix_into, in one pass over the frame: the road of every decoded packet. `samples`
// past `count` are set to zero.
void mix_scaled_into(std::span<float, frame_samples> mix, std::span<float, frame_samples> samples, std::size_t count,
                     float volume);

}  // namespace kestrion::audio
