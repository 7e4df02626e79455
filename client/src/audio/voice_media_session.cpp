#include "audio/voice_media_session.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "audio/catch_up.hpp"
#include "audio/voice_mixer.hpp"
#include "audio/voice_transmit_pipeline.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::audio {
namespace {

// A packet that does not decode plays as a lost frame, so no sender's data can end the call. Returns how
// many samples were decoded.
std::size_t decode_packet(ParticipantAudio& participant, ByteView packet, std::span<float, frame_samples> samples) {
    const auto decoded = participant.decoder.decode(packet, samples);
    return decoded ? *decoded : participant.decoder.conceal(samples);
}

void decode_scaled(ParticipantAudio& participant, ByteView packet, std::span<float, frame_samples> samples) {
    apply_volume(samples, decode_packet(participant, packet, samples), participant.volume);
}

}  // namespace

VoiceMediaSession::VoiceMediaSession(const PublicKey& own_identity, const VoiceKey& key)
    : own_identity_(own_identity), key_(key), encryptor_(key) {}

Bytes VoiceMediaSession::encrypt(ByteView opus_packet) {
    auto packet = encryptor_.encrypt(own_identity_, opus_packet);
    if (!packet) throw Error(fmt::format("voice encryption failed: {}", voice_crypto_error_name(packet.error())));
    return std::move(*packet);
}

void VoiceMediaSession::receive(ByteView relay_frame) {
    if (relay_frame.size() <= public_key_length) throw Error("voice relay frame is truncated");
    PublicKey sender{};
    std::copy_n(relay_frame.begin(), public_key_length, sender.begin());
    if (sender == own_identity_) return;
    const ByteView packet = relay_frame.subspan(public_key_length);

    // A sender's state is kept only once one of its packets authenticated: frames under made-up
    // identities, which anyone on the relay path can send, leave nothing behind.
    auto found = receivers_.find(sender);
    if (found == receivers_.end()) {
        Receiver fresh{VoiceDecryptor(key_), {}};
        auto opened = fresh.decryptor.decrypt_with_sequence(sender, packet);
        if (!opened) throw Error(fmt::format("voice packet rejected: {}", voice_crypto_error_name(opened.error())));
        found = receivers_.emplace(sender, std::move(fresh)).first;
        found->second.buffer.insert(opened->sequence, std::move(opened->payload));
        return;
    }
    auto opened = found->second.decryptor.decrypt_with_sequence(sender, packet);
    if (!opened) throw Error(fmt::format("voice packet rejected: {}", voice_crypto_error_name(opened.error())));
    found->second.buffer.insert(opened->sequence, std::move(opened->payload));
}

std::optional<AudioFrame> VoiceMediaSession::playout_mixed() {
    AudioFrame mix(frame_samples, 0.0f);
    const std::span<float, frame_samples> mixed(mix.data(), frame_samples);
    std::array<float, frame_samples> samples{};
    std::array<float, frame_samples> spare{};
    bool contributed = false;
    for (auto& [sender, receiver] : receivers_) {
        JitterBuffer::Playout playout = receiver.buffer.take();
        if (playout.turn == JitterBuffer::Turn::wait) continue;
        // A silent turn (a packet given up, or deafened) counts as a contribution and adds nothing.
        contributed = true;
        if (playout.turn != JitterBuffer::Turn::play) continue;
        if (deafened_) {
            receiver.buffer.take_spare();  // silent either way; the buffer still sheds its delay
            continue;
        }
        ParticipantAudio& participant = decoders_.participant(sender);
        const std::size_t count = decode_packet(participant, playout.payload, samples);
        const auto catch_up = receiver.buffer.catch_up();
        if (catch_up == JitterBuffer::CatchUp::none) {
            mix_scaled_into(mixed, samples, count, participant.volume);
            continue;
        }
        apply_volume(samples, count, participant.volume);
        if (catch_up == JitterBuffer::CatchUp::now || frame_level(samples) < quiet_frame_level) {
            // Decoded although it is mostly faded out: the decoder must see every frame to stay in step.
            decode_scaled(participant, *receiver.buffer.take_spare(), spare);
            fade_into(samples, spare);
        }
        mix_into(mixed, samples);
    }
    if (!contributed) return std::nullopt;
    return mix;
}

void VoiceMediaSession::set_volume(const PublicKey& identity, float volume) { decoders_.set_volume(identity, volume); }

const JitterBuffer* VoiceMediaSession::jitter_buffer(const PublicKey& sender) const {
    const auto found = receivers_.find(sender);
    return found == receivers_.end() ? nullptr : &found->second.buffer;
}

}  // namespace kestrion::audio
