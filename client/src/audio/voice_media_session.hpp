#pragma once
// Everything that exists only while this member holds the channel's current VoiceKey: sealing of its
// own Opus packets, and per remote sender the decryptor, jitter buffer, decoder, volume and the mix.
// Dropped whole when the member set changes; the next key starts a new one.

#include <map>
#include <optional>

#include "audio/audio_frame.hpp"
#include "audio/jitter_buffer.hpp"
#include "audio/voice_decoders.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/voice_crypto/voice_packet.hpp"

namespace kestrion::audio {

class VoiceMediaSession {
public:
    VoiceMediaSession(const PublicKey& own_identity, const VoiceKey& key);

    // One Opus packet -> one voice packet. Throws "voice encryption failed: <variant>".
    Bytes encrypt(ByteView opus_packet);

    // One relay message: the sender's 32-byte identity, then its voice packet. Throws "voice relay frame
    // is truncated" or "voice packet rejected: <variant>"; the caller ignores those and goes on. Late,
    // duplicate and overflowing packets are dropped without error.
    void receive(ByteView relay_frame);

    // Every 20 ms: one packet per sender decoded, scaled by its volume and mixed; none when no sender
    // contributed. A packet that fails to decode plays as a lost frame (the decoder's concealment), so
    // no sender's data can end the call; only failing to make a decoder throws. A sender whose jitter
    // buffer has stood deeper than it needs plays two packets faded into one frame, preferably at a
    // pause, until its depth is back at what the last second needed.
    std::optional<AudioFrame> playout_mixed();

    // Clamped to 0..2 (not a number: 1.0); the member's entry is made if it does not exist yet. Throws
    // the codec's Error.
    void set_volume(const PublicKey& identity, float volume);
    void set_deafened(bool deafened) noexcept { deafened_ = deafened; }
    bool deafened() const noexcept { return deafened_; }

    const JitterBuffer* jitter_buffer(const PublicKey& sender) const;

private:
    struct Receiver {
        VoiceDecryptor decryptor;
        JitterBuffer buffer;
    };

    PublicKey own_identity_;
    VoiceKey key_;
    VoiceEncryptor encryptor_;
    std::map<PublicKey, Receiver> receivers_;
    VoiceDecoders decoders_;
    bool deafened_ = false;
};

}  // namespace kestrion::audio
