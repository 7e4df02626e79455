#pragma once
// Opus (RFC 6716) as the whole system uses it: 48 kHz mono, the VoIP application, 32 kbit/s. One
// encoder serves a call's microphone and soundboard; every remote member gets a decoder of its own.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "audio/audio_frame.hpp"
#include "protocol/core/bytes.hpp"

struct OpusEncoder;
struct OpusDecoder;

namespace kestrion::audio {

class VoiceEncoder {
public:
    // Throws Error when libopus cannot make the encoder.
    VoiceEncoder();

    // One frame of 960 samples -> one packet, copied out at its exact length. Throws Error on an
    // encoder failure.
    Bytes encode(std::span<const float, frame_samples> frame);

private:
    struct Destroy {
        void operator()(OpusEncoder* encoder) const noexcept;
    };
    std::unique_ptr<OpusEncoder, Destroy> encoder_;
    // Made once per encoder; libopus writes each packet here before it is copied out.
    std::array<std::uint8_t, 7'662> packet_buffer_{};
};

class VoiceDecoder {
public:
    // Throws Error when libopus cannot make the decoder.
    VoiceDecoder();

    // Decodes one packet into `out`; the count of samples written, or none when the packet does not
    // decode (malformed, or longer than 20 ms). Samples after the count are left as they were.
    std::optional<std::size_t> decode(ByteView packet, std::span<float, frame_samples> out);
    // The decoder's estimate of one lost 20 ms frame, from what it decoded before.
    std::size_t conceal(std::span<float, frame_samples> out);

private:
    struct Destroy {
        void operator()(OpusDecoder* decoder) const noexcept;
    };
    std::unique_ptr<OpusDecoder, Destroy> decoder_;
};

// The settings of the whole system in one place: an encoder and a decoder made together.
class VoiceCodec {
public:
    VoiceEncoder& encoder() noexcept { return encoder_; }
    VoiceDecoder& decoder() noexcept { return decoder_; }

private:
    VoiceEncoder encoder_;
    VoiceDecoder decoder_;
};

}  // namespace kestrion::audio
