/*
 * Builds and opens the sealed frame, using libsodium's XChaCha20-Poly1305. Sealing writes the
 * version, number and nonce in front of the ciphertext; opening uses the nonce from the packet but
 * leaves the version check to the caller. The clear header is not passed to the cipher by itself,
 * so the sequence number is authenticated only through the additional data the caller builds from
 * it.
 */
#include "protocol/remote_input_crypto/sealed_packet.hpp"

#include <algorithm>
#include <cassert>

#include <sodium.h>

#include "protocol/core/sodium_init.hpp"

namespace kestrion::sealed_packet {

// The cipher calls take raw pointers for nonce and key, so these checks are what ties the frame's
// sizes to the library's.
static_assert(nonce_length == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(tag_length == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(control_key_length == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

void write_big_endian(std::uint64_t value, std::span<std::uint8_t, 8> out) {
    // Fills from the last byte backwards, taking the low byte each time: 258 puts 2 in out[7], 1
    // in out[6] and zeros before them.
    for (int i = 7; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

std::uint64_t read_big_endian(std::span<const std::uint8_t, 8> in) {
    std::uint64_t value = 0;
    for (std::uint8_t byte : in) value = value << 8 | byte;
    return value;
}

std::uint64_t sequence_of(ByteView packet) {
    assert(packet.size() >= overhead);
    return read_big_endian(packet.subspan(sequence_offset).first<8>());
}

std::optional<Bytes> seal(const ControlKey& key, std::uint64_t sequence, ByteView additional_data,
                          ByteView plaintext) {
    ensure_sodium();
    Bytes packet(overhead + plaintext.size());
    packet[0] = version;
    write_big_endian(sequence, std::span(packet).subspan(sequence_offset).first<8>());
    std::uint8_t* nonce = packet.data() + nonce_offset;
    // The nonce is drawn straight into its place in the packet, where the receiver will read it.
    randombytes_buf(nonce, nonce_length);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(packet.data() + ciphertext_offset, &written, plaintext.data(),
                                                   plaintext.size(), additional_data.data(),
                                                   additional_data.size(), nullptr, nonce, key.bytes().data()) != 0 ||
        written != plaintext.size() + tag_length) {
        return std::nullopt;
    }
    return packet;
}

bool open(const ControlKey& key, ByteView packet, ByteView additional_data, std::span<std::uint8_t> plaintext) {
    // The cipher writes through a bare pointer, so the output size must match; callers check the
    // packet length beforehand because assertions vanish in builds with NDEBUG.
    assert(packet.size() >= overhead && plaintext.size() == packet.size() - overhead);
    unsigned long long written = 0;
    const ByteView ciphertext = packet.subspan(ciphertext_offset);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &written, nullptr, ciphertext.data(),
                                                   ciphertext.size(), additional_data.data(),
                                                   additional_data.size(), packet.data() + nonce_offset,
                                                   key.bytes().data()) != 0) {
        std::fill(plaintext.begin(), plaintext.end(), std::uint8_t{0});
        return false;
    }
    return written == plaintext.size();
}

}  // namespace kestrion::sealed_packet
