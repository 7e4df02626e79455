#pragma once
// Turns each 20 ms microphone frame into an Opus packet or into nothing: mute, then a voice gate with a
// 200 ms hangover, and an optional downward expander that pulls quiet noise towards zero. Soundboard
// frames bypass all of that and share the same encoder.

#include <cstdint>
#include <optional>
#include <span>

#include "audio/audio_frame.hpp"
#include "audio/voice_codec.hpp"
#include "protocol/core/bytes.hpp"

namespace kestrion::audio {

class VoiceTransmitPipeline {
public:
    static constexpr std::uint16_t hangover_frames = 10;

    // `threshold_db` is clamped to -60..-10 dB. Throws the codec's Error.
    VoiceTransmitPipeline(std::int32_t threshold_db, bool noise_suppression);

    // The frame's packet, or none when muted or gated. `open` sends the frame whatever its level (the
    // transmit flag of push-to-talk). Throws Error for a frame that is not 960 samples or an encoder
    // failure.
    std::optional<Bytes> process(AudioFrame frame, bool muted, bool open);
    // Encodes a soundboard frame unchanged: no mute, gate or expander; the hangover is not touched.
    Bytes process_soundboard(const AudioFrame& frame);

    float gate_threshold() const noexcept { return gate_threshold_; }
    std::uint16_t hangover_left() const noexcept { return hangover_left_; }

private:
    VoiceCodec codec_;
    float gate_threshold_;
    std::uint16_t hangover_left_ = 0;
    bool noise_suppression_;
};

// The downward expander alone: samples quieter than max(0.35 x threshold, 0.002) are scaled by the cube
// of their relative level, then every sample is clamped to -1..1.
void apply_downward_expander(AudioFrame& frame, float gate_threshold);

// Root mean square of the samples, each first clamped to -1..1.
float frame_level(std::span<const float> frame);

}  // namespace kestrion::audio
