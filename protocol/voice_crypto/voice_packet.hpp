#pragma once
// Voice packets: one encoded audio payload sealed with XChaCha20-Poly1305 under the channel's VoiceKey.
//
//   offset 0   version 0x01
//   offset 1   sequence number, 8 bytes big-endian
//   offset 9   nonce, 24 random bytes
//   offset 33  ciphertext of the payload, then the 16-byte tag
//
// The additional data (not sent) is 0x01, the sender's 32-byte identity and the sequence number, so a
// packet authenticates only under the identity of the member that sent it.

#include <cstddef>
#include <cstdint>

#include "protocol/core/bytes.hpp"
#include "protocol/core/expected.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/voice_crypto/random_source.hpp"
#include "protocol/voice_crypto/replay_window.hpp"
#include "protocol/voice_crypto/voice_crypto_error.hpp"
#include "protocol/voice_crypto/voice_key.hpp"

namespace kestrion {

inline constexpr std::uint8_t voice_packet_version = 0x01;
inline constexpr std::size_t voice_packet_header_length = 1 + 8 + 24;
inline constexpr std::size_t voice_packet_tag_length = 16;
inline constexpr std::size_t voice_payload_max = 1351;
inline constexpr std::size_t voice_packet_min = voice_packet_header_length + 1 + voice_packet_tag_length;
inline constexpr std::size_t voice_packet_max = voice_packet_header_length + voice_payload_max + voice_packet_tag_length;

class VoiceEncryptor {
public:
    explicit VoiceEncryptor(const VoiceKey& key, RandomSource random = system_random);

    // Seals one payload of 1 to 1351 bytes under the next sequence number. A number is spent as soon as
    // the length checks pass, and the largest 64-bit value is never sent.
    Expected<Bytes, VoiceCryptoError> encrypt(const PublicKey& sender, ByteView payload);

    std::uint64_t next_sequence() const noexcept { return next_sequence_; }

private:
    friend struct VoiceEncryptorTestAccess;

    VoiceKey key_;
    std::uint64_t next_sequence_ = 0;
    RandomSource random_;
};

struct VoicePayload {
    std::uint64_t sequence = 0;
    Bytes payload;
};

class VoiceDecryptor {
public:
    explicit VoiceDecryptor(const VoiceKey& key);

    // Checks in this order: length, version, replay (before any authentication), authentication. Only an
    // authentic packet enters the replay window.
    Expected<VoicePayload, VoiceCryptoError> decrypt_with_sequence(const PublicKey& sender, ByteView packet);
    Expected<Bytes, VoiceCryptoError> decrypt(const PublicKey& sender, ByteView packet);

private:
    VoiceKey key_;
    VoiceReplayWindow window_;
};

}  // namespace kestrion
