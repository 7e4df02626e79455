/*
 * Decides for each microphone frame whether it is sent, and encodes the ones that are. The level
 * is measured on the raw frame, then the hangover counter is updated, and only then does the
 * optional expander run, so the expander cannot influence the gate. The counter carries over from
 * call to call, so frames have to come in the order they were recorded.
 */
#include "audio/voice_transmit_pipeline.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "protocol/core/error.hpp"

namespace kestrion::audio {
namespace {

constexpr std::int32_t lowest_threshold_db = -60;
constexpr std::int32_t highest_threshold_db = -10;
constexpr float expander_threshold_share = 0.35f;
constexpr float expander_floor = 0.002f;

// Amplitude, not power, hence the divisor 20: -40 dB gives 0.01, and the two limits give 0.001 and
// about 0.316.
float gate_threshold_from_db(std::int32_t threshold_db) {
    const auto db = static_cast<float>(std::clamp(threshold_db, lowest_threshold_db, highest_threshold_db));
    return std::clamp(std::pow(10.0f, db / 20.0f), 0.0f, 1.0f);
}

std::span<const float, frame_samples> whole_frame(const AudioFrame& frame) {
    return std::span<const float, frame_samples>(frame.data(), frame_samples);
}

}  // namespace

float frame_level(std::span<const float> frame) {
    float sum_of_squares = 0.0f;
    for (float sample : frame) {
        const float clamped = std::clamp(sample, -1.0f, 1.0f);
        sum_of_squares += clamped * clamped;
    }
    return std::sqrt(sum_of_squares / static_cast<float>(frame.size()));
}

void apply_downward_expander(AudioFrame& frame, float gate_threshold) {
    // At a threshold of 0.01 the share gives 0.0035; at 0.001 it gives 0.00035, so the floor of
    // 0.002 applies. The floor also keeps the division below away from zero.
    const float knee = std::max(expander_threshold_share * gate_threshold, expander_floor);
    for (float& sample : frame) {
        const float magnitude = std::abs(sample);
        if (magnitude < knee) {
            // Half the knee is scaled by 0.25; towards the knee the factor nears 1, so the curve
            // has no step there.
            const float relative = magnitude / knee;
            sample *= relative * relative;
        }
        sample = std::clamp(sample, -1.0f, 1.0f);
    }
}

VoiceTransmitPipeline::VoiceTransmitPipeline(std::int32_t threshold_db, bool noise_suppression)
    : gate_threshold_(gate_threshold_from_db(threshold_db)), noise_suppression_(noise_suppression) {}

std::optional<Bytes> VoiceTransmitPipeline::process(AudioFrame frame, bool muted, bool open) {
    if (frame.size() != frame_samples) throw Error(fmt::format("voice frame must contain {} samples", frame_samples));
    // Leaves before the gate, so muted frames do not use up the hangover.
    if (muted) return std::nullopt;

    const float level = frame_level(frame);
    bool send = false;
    if (open || level >= gate_threshold_) {
        // Refilled by each loud or open frame, so ten quiet frames after the last of them still go
        // out.
        hangover_left_ = hangover_frames;
        send = true;
    } else if (hangover_left_ > 0) {
        --hangover_left_;
        send = true;
    }
    if (noise_suppression_) apply_downward_expander(frame, gate_threshold_);
    if (!send) return std::nullopt;
    return codec_.encoder().encode(whole_frame(frame));
}

Bytes VoiceTransmitPipeline::process_soundboard(const AudioFrame& frame) {
    if (frame.size() != frame_samples) throw Error("invalid soundboard frame");
    return codec_.encoder().encode(whole_frame(frame));
}

}  // namespace kestrion::audio
