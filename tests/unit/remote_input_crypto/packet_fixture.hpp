/*
 * Supplies a random key, two request ids and two senders, and builds packets that a test can
 * present to a decryptor. One builder makes authentic packets with a chosen sequence number and
 * plaintext, the other makes packets of a chosen length that fail authentication. The layout is a
 * version byte, the 8-byte sequence, a 24-byte nonce and the ciphertext with its 16-byte tag.
 */
#pragma once
// Keys, identities and hand-built packets for the packet tests. Packets are sealed here straight with
// libsodium from the layout (header, additional data), not with the code under test.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <sodium.h>

#include "protocol/core/bytes.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/sodium_init.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/remote_input_crypto/control_key.hpp"

namespace kestrion::testing {

struct PacketFixture {
    std::array<std::uint8_t, 32> key_bytes{};
    Uuid request_id = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
    // Differs from request_id in the last digit alone, so a binding that covered just part of the
    // id would be noticed.
    Uuid other_request_id = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c9");
    PublicKey sender{};
    PublicKey other_sender{};

    PacketFixture() {
        // libsodium must be initialised before its random generator and key functions are used.
        ensure_sodium();
        randombytes_buf(key_bytes.data(), key_bytes.size());
        sender = SigningKey::generate().public_key();
        other_sender = SigningKey::generate().public_key();
    }

    // Builds a new key object from the plain bytes on each call, so several encryptors and
    // decryptors can each own one.
    ControlKey key() const { return ControlKey(SecretArray<32>(std::span<const std::uint8_t, 32>(key_bytes))); }

    // The order is label, version, request, sender, sequence. Both sides must produce identical
    // bytes or the tag will not verify, and an empty label adds nothing.
    static Bytes additional_data(std::string_view label, const Uuid& request, const PublicKey& from,
                                 std::uint64_t sequence) {
        Bytes data(label.begin(), label.end());
        data.push_back(0x01);
        data.insert(data.end(), request.bytes.begin(), request.bytes.end());
        data.insert(data.end(), from.begin(), from.end());
        // Most significant byte first: sequence 77 gives seven zero bytes and then 0x4D.
        for (int shift = 56; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(sequence >> shift));
        return data;
    }

    // label "" for control packets, "KESMEDIA1" for media packets.
    Bytes seal(std::string_view label, std::uint64_t sequence, ByteView plaintext) const {
        const Bytes aad = additional_data(label, request_id, sender, sequence);
        Bytes packet{0x01};
        for (int shift = 56; shift >= 0; shift -= 8) packet.push_back(static_cast<std::uint8_t>(sequence >> shift));
        // A fresh nonce for each packet lets tests seal different plaintexts under one key and one
        // sequence number.
        std::array<std::uint8_t, 24> nonce{};
        randombytes_buf(nonce.data(), nonce.size());
        packet.insert(packet.end(), nonce.begin(), nonce.end());
        // The cipher appends its 16-byte tag to the encrypted data, so the buffer needs that much
        // extra room.
        Bytes ciphertext(plaintext.size() + 16);
        unsigned long long written = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(ciphertext.data(), &written, plaintext.data(), plaintext.size(),
                                                   aad.data(), aad.size(), nullptr, nonce.data(), key_bytes.data());
        packet.insert(packet.end(), ciphertext.begin(), ciphertext.end());
        return packet;
    }

    // Same header and length as a real packet, but a tag that cannot verify.
    static Bytes forged(std::uint64_t sequence, std::size_t length) {
        // The length must be at least 9, because the version and sequence are written without a
        // bounds check.
        Bytes packet(length, 0xA5);
        packet[0] = 0x01;
        for (int i = 0; i < 8; ++i) packet[1 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sequence >> (56 - 8 * i));
        return packet;
    }
};

}  // namespace kestrion::testing
