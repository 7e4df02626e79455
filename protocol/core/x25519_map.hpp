#pragma once
// X25519 (RFC 7748) keys taken from an Ed25519 identity (RFC 8032), for the end-to-end constructions
// that seal to a member's identity key: signal sealing, voice keys and the control handshake all use
// these same maps, so a key sealed by one opens with the others' arithmetic.
//
// The public map is our own field arithmetic rather than libsodium's crypto_sign_ed25519_pk_to_curve25519,
// which refuses every key of small order (and every key with a torsion part) without saying which. Here
// the neutral point and the point of order 2 map to the all-zero u, which callers refuse as an invalid
// recipient; the other small-order keys map to u values whose shared secret is all zeros, which callers
// refuse as a weak shared secret.

#include <array>
#include <cstdint>
#include <span>

#include "protocol/core/secret_bytes.hpp"
#include "protocol/core/signing_key.hpp"

namespace kestrion {

inline constexpr std::size_t x25519_key_length = 32;
using X25519PublicKey = std::array<std::uint8_t, x25519_key_length>;
using X25519Secret = SecretArray<x25519_key_length>;

// The Montgomery u-coordinate of the key's Edwards point, u = (1 + y) / (1 - y) mod 2^255 - 19, as 32
// bytes little-endian; zero where 1 - y is zero. The sign bit of x plays no part. Takes any 32 bytes:
// whether they encode a curve point is the caller's business (keys come through the public-key parser).
X25519PublicKey x25519_public_from_ed25519(const PublicKey& ed25519_public);

// The Ed25519 secret scalar of a seed: the first half of SHA-512(seed), clamped. Its X25519 public key is
// the map above of the seed's Ed25519 public key. The digest is wiped before this returns.
X25519Secret x25519_secret_from_ed25519_seed(std::span<const std::uint8_t, 32> seed);

// A fresh X25519 secret from the operating system's secure random source.
X25519Secret x25519_generate_secret();

// X25519(secret, base point).
X25519PublicKey x25519_public_from_secret(const X25519Secret& secret);

// X25519(secret, peer). A peer point of small order yields 32 zero bytes (libsodium's refusal is folded
// into that value), so every caller tests one thing: the all-zero shared secret.
X25519Secret x25519_shared_secret(const X25519Secret& secret, const X25519PublicKey& peer);

// True when all 32 bytes are zero; constant time.
bool x25519_is_zero(std::span<const std::uint8_t, x25519_key_length> key);

}  // namespace kestrion
