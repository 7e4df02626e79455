#include "audio/voice_mixer.hpp"

#include <algorithm>

namespace kestrion::audio {
namespace {

// Written as the processor's own minimum and maximum compare (a value that is not a number gives the
// bound), so that the compiler makes each a single vector instruction.
float clamp_to_unit(float sample) {
    const float above_floor = sample > -1.0f ? sample : -1.0f;
    return above_floor < 1.0f ? above_floor : 1.0f;
}

}  // namespace

void mix_into(std::span<float, frame_samples> mix, std::span<const float, frame_samples> samples) {
    for (std::size_t i = 0; i < frame_samples; ++i) mix[i] = clamp_to_unit(mix[i] + samples[i]);
}

void apply_volume(std::span<float, frame_samples> samples, std::size_t count, float volume) {
    count = std::min(count, frame_samples);
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(count), samples.end(), 0.0f);
    for (std::size_t i = 0; i < frame_samples; ++i) samples[i] = clamp_to_unit(samples[i] * volume);
}

void mix_scaled_into(std::span<float, frame_samples> mix, std::span<float, frame_samples> samples, std::size_t count,
                     float volume) {
    // Zero past the decoded ones (a frame is nearly always whole), so that one loop of fixed length,
    // which the compiler vectorises, serves every count.
    count = std::min(count, frame_samples);
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(count), samples.end(), 0.0f);
    for (std::size_t i = 0; i < frame_samples; ++i) mix[i] = clamp_to_unit(mix[i] + clamp_to_unit(samples[i] * volume));
}

}  // namespace kestrion::audio
