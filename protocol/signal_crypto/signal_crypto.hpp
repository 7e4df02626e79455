#pragma once
// End-to-end sealing of the small payloads that members pass through a server's signal mailbox.
//
// A payload is sealed to the recipient's Ed25519 identity key: a one-time X25519 key agrees a secret
// with the X25519 form of that key, HKDF-SHA256 turns it into an XChaCha20-Poly1305 key, and the
// additional data binds the server id, the signal kind and the recipient's key, so a sealed payload
// opens only for that recipient, under that kind, in that server's mailbox. The envelope says nothing
// about its sender; receivers take the sender from the mailbox record.
//
// Every one-time secret, shared secret and derived key lives only for one call and is wiped when it
// ends, on every path. Any thread may call these at the same time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/core/bytes.hpp"
#include "protocol/core/secret_bytes.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/x25519_map.hpp"
#include "protocol/signal_crypto/envelope.hpp"
#include "protocol/signal_crypto/signal_crypto_error.hpp"

namespace kestrion::signal_crypto {

inline constexpr std::size_t max_plaintext_length = 11 * 1024;
inline constexpr std::size_t key_length = 32;
inline constexpr std::size_t server_id_length = 16;
inline constexpr std::string_view additional_data_label = "kestrion-signal-aad-v1";
inline constexpr std::string_view key_derivation_label = "kestrion-signal-envelope-v1";
static_assert(additional_data_label.size() == 22 && key_derivation_label.size() == 27,
              "every client uses these exact labels");

using ServerId = std::span<const std::uint8_t, server_id_length>;
using EnvelopeKey = SecretArray<key_length>;

// Seals `plaintext` (at most max_plaintext_length bytes) for `recipient`, a key that the public-key
// parser accepted. Fails with PayloadTooLarge, InvalidRecipient (neutral or order-2 key),
// WeakSharedSecret (another small-order key) or, in theory only, AuthenticationFailed.
Result<Envelope> seal(const PublicKey& recipient, ServerId server_id, std::string_view kind, ByteView plaintext);

// Opens an envelope sealed for `identity` under this server id and kind (the kind exactly as the
// mailbox delivered it). Fails with UnsupportedVersion before any key work, WeakSharedSecret (an
// ephemeral key of small order) or AuthenticationFailed. Sets no limit on the ciphertext's size.
Result<Bytes> open(const SigningKey& identity, ServerId server_id, std::string_view kind, const Envelope& envelope);

// HKDF-SHA256 of the shared secret, salted with SHA-256(ephemeral || recipient), with the
// key-derivation label as info. Refuses an all-zero shared secret with WeakSharedSecret.
Result<EnvelopeKey> derive_key(std::span<const std::uint8_t, x25519_key_length> shared,
                               const X25519PublicKey& ephemeral, const X25519PublicKey& recipient);

// The additional data both sides authenticate: label, server id, big-endian u32 length of the kind,
// the kind, the recipient's Ed25519 key. Exposed for the cross-checks.
Bytes additional_data(ServerId server_id, std::string_view kind, const PublicKey& recipient);

}  // namespace kestrion::signal_crypto
