#pragma once
// Whether 32 bytes are a compressed Edwards point at all (RFC 8032 section 5.1.3): y below p, and a
// square root x with the encoded sign. Points of small order and outside the prime-order subgroup are
// valid encodings; whether a signature made with such a key counts is the verifier's call.

#include <cstdint>
#include <span>

namespace kestrion::control_handshake {

bool is_ed25519_point_encoding(std::span<const std::uint8_t, 32> encoding);

}  // namespace kestrion::control_handshake
