#include "audio/soundboard.hpp"

#include <algorithm>
#include <cmath>

namespace kestrion::audio {
namespace {

struct ClipShape {
    std::size_t frames;
    float duration_seconds;  // nominal: the release is computed against it
};

constexpr float level = 0.24f;
constexpr float attack_rate = 18.0f;   // full level after 1/18 s
constexpr float release_rate = 7.0f;   // falls to zero over the last 1/7 s
constexpr float alert_switch_rate = 7.0f;

ClipShape shape_of(std::uint8_t kind) {
    switch (kind) {
        case 1: return {45, 0.9f};
        case 2: return {55, 1.1f};
        // 32 frames end at 640 ms while the fade is computed for 650 ms: the clip ends just short of silence.
        default: return {32, 0.65f};
    }
}

float tone(std::uint8_t kind, float t) {
    switch (kind) {
        case 1: return std::sin(((std::sin(5.0f * t) * 90.0f + 420.0f) * 6.2831855f) * t);
        case 2: return (std::abs(std::sin(12.0f * t)) * 0.65f + 0.35f) * (std::sin(4398.23f * t) + std::sin(5843.3623f * t));
        default: {
            const auto half_period = static_cast<long>(alert_switch_rate * t);
            return half_period % 2 == 0 ? std::sin(5529.203125f * t) : std::sin(4146.90234375f * t);
        }
    }
}

}  // namespace

std::vector<AudioFrame> soundboard_clip(std::uint8_t kind) {
    const ClipShape shape = shape_of(kind);
    std::vector<AudioFrame> frames(shape.frames, AudioFrame(frame_samples));
    for (std::size_t f = 0; f < shape.frames; ++f) {
        for (std::size_t s = 0; s < frame_samples; ++s) {
            const auto n = static_cast<float>(f * frame_samples + s);
            const float t = n / static_cast<float>(sample_rate);
            const float attack = std::min(attack_rate * t, 1.0f);
            const float release = std::clamp((shape.duration_seconds - t) * release_rate, 0.0f, 1.0f);
            frames[f][s] = attack * release * tone(kind, t) * level;
        }
    }
    return frames;
}

}  // namespace kestrion::audio
