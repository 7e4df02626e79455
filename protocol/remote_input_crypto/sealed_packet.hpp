#pragma once
// The frame shared by control packets and direct media packets:
//
//     offset 0   1 byte    version 0x01
//     offset 1   8 bytes   sequence number, big-endian, in clear
//     offset 9   24 bytes  random nonce
//     offset 33  n + 16    XChaCha20-Poly1305 ciphertext with its tag
//
// The caller supplies the additional data, which binds the packet to its link, sender and number.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/core/bytes.hpp"
#include "protocol/remote_input_crypto/control_key.hpp"

namespace kestrion::sealed_packet {

inline constexpr std::uint8_t version = 0x01;
inline constexpr std::size_t sequence_offset = 1;
inline constexpr std::size_t nonce_offset = 9;
inline constexpr std::size_t nonce_length = 24;
inline constexpr std::size_t ciphertext_offset = nonce_offset + nonce_length;
inline constexpr std::size_t tag_length = 16;
inline constexpr std::size_t overhead = ciphertext_offset + tag_length;

void write_big_endian(std::uint64_t value, std::span<std::uint8_t, 8> out);
std::uint64_t read_big_endian(std::span<const std::uint8_t, 8> in);

// The sequence number of a packet at least `overhead` bytes long.
std::uint64_t sequence_of(ByteView packet);

// Seals `plaintext` under a fresh random nonce; nothing when the cipher refuses.
std::optional<Bytes> seal(const ControlKey& key, std::uint64_t sequence, ByteView additional_data,
                          ByteView plaintext);

// Opens a packet at least `overhead` bytes long into `plaintext`, which must hold its size minus
// `overhead` bytes. False when it does not authenticate; `plaintext` is then zeroed.
bool open(const ControlKey& key, ByteView packet, ByteView additional_data, std::span<std::uint8_t> plaintext);

}  // namespace kestrion::sealed_packet
