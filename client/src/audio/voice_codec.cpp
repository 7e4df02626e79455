/*
 * Owns libopus encoder and decoder states and converts between frames of samples and packets. A
 * constructor either leaves a configured codec or throws. Both states carry over from one call to
 * the next, so a stream's frames must pass through the same object in order. A failed encode
 * throws, while a packet that does not decode gives an empty result and the decoder stays in use.
 */
#include "audio/voice_codec.hpp"

#include <opus.h>

#include <fmt/format.h>

#include "protocol/core/error.hpp"

namespace kestrion::audio {
namespace {

constexpr int channels = 1;
// At 50 frames a second this averages 80 bytes a packet.
constexpr int bit_rate = 32'000;
// Below libopus's default (9), complexity 5 keeps speech quality close while the encoder's cost roughly
// halves, which keeps a ten-member call's 20 ms tick well inside its budget.
constexpr int encoder_complexity = 5;

}  // namespace

void VoiceEncoder::Destroy::operator()(OpusEncoder* encoder) const noexcept { opus_encoder_destroy(encoder); }
void VoiceDecoder::Destroy::operator()(OpusDecoder* decoder) const noexcept { opus_decoder_destroy(decoder); }

VoiceEncoder::VoiceEncoder() {
    int status = OPUS_OK;
    encoder_.reset(opus_encoder_create(sample_rate, channels, OPUS_APPLICATION_VOIP, &status));
    if (status != OPUS_OK || !encoder_) throw Error(fmt::format("cannot create Opus encoder: {}", opus_strerror(status)));
    status = opus_encoder_ctl(encoder_.get(), OPUS_SET_BITRATE(bit_rate));
    // Runs only if the bit rate was accepted, so `status` keeps the first failure for the message.
    if (status == OPUS_OK) status = opus_encoder_ctl(encoder_.get(), OPUS_SET_COMPLEXITY(encoder_complexity));
    if (status != OPUS_OK) throw Error(fmt::format("cannot configure Opus encoder: {}", opus_strerror(status)));
}

Bytes VoiceEncoder::encode(std::span<const float, frame_samples> frame) {
    const opus_int32 length = opus_encode_float(encoder_.get(), frame.data(), static_cast<int>(frame.size()),
                                                packet_buffer_.data(), static_cast<opus_int32>(packet_buffer_.size()));
    // libopus returns either the packet's byte count or a negative error code, so the sign must be
    // checked before the value serves as a length.
    if (length < 0) throw Error(fmt::format("Opus encoding failed: {}", opus_strerror(length)));
    return Bytes(packet_buffer_.begin(), packet_buffer_.begin() + length);
}

VoiceDecoder::VoiceDecoder() {
    int status = OPUS_OK;
    decoder_.reset(opus_decoder_create(sample_rate, channels, &status));
    if (status != OPUS_OK || !decoder_) throw Error(fmt::format("cannot create Opus decoder: {}", opus_strerror(status)));
}

std::optional<std::size_t> VoiceDecoder::decode(ByteView packet, std::span<float, frame_samples> out) {
    // `out.size()` is the room in samples per channel, equal to the total because the stream is
    // mono. A packet of zero length is not an error to libopus: it conceals a loss instead.
    const int decoded = opus_decode_float(decoder_.get(), packet.data(), static_cast<opus_int32>(packet.size()),
                                          out.data(), static_cast<int>(out.size()), 0);
    if (decoded < 0) return std::nullopt;
    return static_cast<std::size_t>(decoded);
}

std::size_t VoiceDecoder::conceal(std::span<float, frame_samples> out) {
    // A null packet tells libopus that one was lost; the size of `out` then sets how much sound it
    // makes up.
    const int decoded = opus_decode_float(decoder_.get(), nullptr, 0, out.data(), static_cast<int>(out.size()), 0);
    return decoded < 0 ? 0 : static_cast<std::size_t>(decoded);
}

}  // namespace kestrion::audio
