#pragma once
// Decoding of a compressed Edwards point as RFC 8032 section 5.1.3 defines it. Unlike libsodium's
// point checks it accepts points of small order and points outside the prime-order subgroup: those
// are valid public-key encodings, and refusing them is the business of whoever uses the key.

#include <cstdint>
#include <span>

namespace kestrion::api {

// True when the 32 bytes encode a point of edwards25519: y below p and a square root for x that fits
// the sign bit.
bool is_ed25519_point_encoding(std::span<const std::uint8_t, 32> encoding);

}  // namespace kestrion::api
