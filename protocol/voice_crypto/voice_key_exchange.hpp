#pragma once
// How a member that lacks the channel's VoiceKey obtains it from the distributor, end to end:
//
//   requester:   auto [request, pending] = request_key(identity, channel, epoch);   // send `request`
//   distributor: auto envelope = seal_key(identity, signal_sender, channel, epoch, request, key);
//   requester:   auto opened = open_key(std::move(pending), distributor, envelope); // opened->key
//
// The request carries a fresh X25519 public key signed by the requester; the envelope wraps the key for
// that request only (ephemeral X25519, HKDF-SHA256 salted with SHA-256 of the envelope's additional
// data, XChaCha20-Poly1305) and is signed by the distributor. Every refusal is a VoiceCryptoError, and
// the checks run in a fixed order so that peers report the same variant for the same fault.

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/core/bytes.hpp"
#include "protocol/core/expected.hpp"
#include "protocol/core/secret_bytes.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/voice_crypto/random_source.hpp"
#include "protocol/voice_crypto/voice_crypto_error.hpp"
#include "protocol/voice_crypto/voice_key.hpp"

namespace kestrion {

inline constexpr std::uint8_t voice_key_record_version = 1;
inline constexpr std::size_t voice_request_transcript_length = 117;
inline constexpr std::size_t voice_envelope_aad_length = 141;

using X25519Key = std::array<std::uint8_t, 32>;
using VoiceEnvelopeNonce = std::array<std::uint8_t, 24>;

struct VoiceKeyRequest {
    std::uint8_t version = voice_key_record_version;
    Uuid channel_id;
    std::uint64_t epoch = 0;
    PublicKey recipient_identity{};  // the requester itself: the member that is to receive the key
    X25519Key exchange_key{};
    Bytes signature;  // 64 bytes from honest peers; the length is checked, not assumed

    friend bool operator==(const VoiceKeyRequest&, const VoiceKeyRequest&) = default;
};

struct VoiceKeyEnvelope {
    std::uint8_t version = voice_key_record_version;
    Uuid channel_id;
    std::uint64_t epoch = 0;
    PublicKey sender_identity{};
    PublicKey recipient_identity{};
    X25519Key ephemeral_key{};
    VoiceEnvelopeNonce nonce{};
    Bytes ciphertext;  // the 32 key bytes and the 16-byte tag
    Bytes signature;

    friend bool operator==(const VoiceKeyEnvelope&, const VoiceKeyEnvelope&) = default;
};

// What the requester keeps until the answer comes: the request it sent and the ephemeral secret behind
// its exchange key (wiped when this is dropped). Consumed by open_key, so an answer opens at most once.
class PendingVoiceKeyRequest {
public:
    const VoiceKeyRequest& request() const noexcept { return request_; }

private:
    PendingVoiceKeyRequest(VoiceKeyRequest request, SecretArray<32> secret)
        : request_(std::move(request)), secret_(std::move(secret)) {}
    friend class VoiceKeyOpener;

    VoiceKeyRequest request_;
    SecretArray<32> secret_;
};

struct NewVoiceKeyRequest {
    VoiceKeyRequest request;
    PendingVoiceKeyRequest pending;
};

struct OpenedVoiceKey {
    std::uint64_t epoch = 0;
    VoiceKey key;
};

std::array<std::uint8_t, voice_request_transcript_length> request_transcript(const Uuid& channel_id,
                                                                            std::uint64_t epoch,
                                                                            const PublicKey& recipient_identity,
                                                                            const X25519Key& exchange_key);

std::array<std::uint8_t, voice_envelope_aad_length> envelope_aad(const Uuid& channel_id, std::uint64_t epoch,
                                                                const PublicKey& sender_identity,
                                                                const PublicKey& recipient_identity,
                                                                const X25519Key& ephemeral_key);

Expected<SecretArray<32>, VoiceCryptoError> derive_wrapping_key(std::span<const std::uint8_t, 32> shared_secret,
                                                                const Uuid& channel_id, std::uint64_t epoch,
                                                                const PublicKey& sender_identity,
                                                                const PublicKey& recipient_identity,
                                                                const X25519Key& ephemeral_key);

// Never fails. Draws the 32-byte ephemeral secret from `random`.
NewVoiceKeyRequest request_key(const SigningKey& identity, const Uuid& channel_id, std::uint64_t epoch,
                               const RandomSource& random = system_random);

// The distributor's answer. `requester` is the member whose signal carried the request; channel and epoch
// are the distributor's own. Draws the ephemeral secret (32 bytes) and then the nonce (24) from `random`.
Expected<VoiceKeyEnvelope, VoiceCryptoError> seal_key(const SigningKey& identity, const PublicKey& requester,
                                                      const Uuid& channel_id, std::uint64_t epoch,
                                                      const VoiceKeyRequest& request, const VoiceKey& key,
                                                      const RandomSource& random = system_random);

// Opens the distributor's answer to `pending`, which is consumed (and wiped) in every outcome.
Expected<OpenedVoiceKey, VoiceCryptoError> open_key(PendingVoiceKeyRequest pending, const PublicKey& expected_sender,
                                                    const VoiceKeyEnvelope& envelope);

}  // namespace kestrion
