#include "audio/voice_mixer.hpp"

#include <algorithm>

namespace kestrion::audio {

void mix_into(std::span<float, frame_samples> mix, std::span<const float, frame_samples> samples) {
    for (std::size_t i = 0; i < frame_samples; ++i) mix[i] = std::clamp(mix[i] + samples[i], -1.0f, 1.0f);
}

void apply_volume(std::span<float, frame_samples> samples, std::size_t count, float volume) {
    count = std::min(count, frame_samples);
    for (std::size_t i = 0; i < count; ++i) samples[i] = std::clamp(samples[i] * volume, -1.0f, 1.0f);
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(count), samples.end(), 0.0f);
}

}  // namespace kestrion::audio
