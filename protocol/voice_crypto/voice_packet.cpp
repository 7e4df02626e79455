/*
 * Seals and opens single voice packets with libsodium's XChaCha20-Poly1305. The encryptor numbers
 * packets from a counter and builds header, ciphertext and tag in one buffer; the decryptor reads
 * the number back, asks the replay window about it, and records it once the tag has verified. Both
 * sides compute the additional data with the same helper, so a packet opens only if they agree on
 * the sender, which the packet itself does not carry.
 */
#include "protocol/voice_crypto/voice_packet.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <sodium.h>

#include "protocol/core/sodium_init.hpp"

namespace kestrion {
namespace {

constexpr std::size_t nonce_length = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t aad_length = 1 + 32 + 8;
static_assert(nonce_length == 24 && voice_packet_tag_length == crypto_aead_xchacha20poly1305_ietf_ABYTES);

// Fills from the last byte backwards, so 258 ends as 1 in out[6] and 2 in out[7]. The caller must
// provide eight writable bytes.
void store_big_endian(std::uint64_t value, std::uint8_t* out) {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

std::uint64_t load_big_endian(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | in[i];
    return value;
}

std::array<std::uint8_t, aad_length> packet_aad(const PublicKey& sender, std::uint64_t sequence) {
    std::array<std::uint8_t, aad_length> aad{};
    aad[0] = voice_packet_version;
    std::copy(sender.begin(), sender.end(), aad.begin() + 1);
    store_big_endian(sequence, aad.data() + 1 + sender.size());
    return aad;
}

}  // namespace

VoiceEncryptor::VoiceEncryptor(const VoiceKey& key, RandomSource random) : key_(key), random_(std::move(random)) {
    ensure_sodium();
}

Expected<Bytes, VoiceCryptoError> VoiceEncryptor::encrypt(const PublicKey& sender, ByteView payload) {
    if (payload.empty() || payload.size() > voice_payload_max) return VoiceCryptoError::PlaintextTooLarge;
    const std::uint64_t sequence = next_sequence_;
    // Refusing the largest value keeps the increment below from wrapping to 0 and repeating
    // numbers. The counter stays there, so later calls are refused as well.
    if (sequence == std::numeric_limits<std::uint64_t>::max()) return VoiceCryptoError::PlaintextTooLarge;
    next_sequence_ = sequence + 1;

    Bytes packet(voice_packet_header_length + payload.size() + voice_packet_tag_length);
    packet[0] = voice_packet_version;
    store_big_endian(sequence, packet.data() + 1);
    std::uint8_t* nonce = packet.data() + 9;
    random_(std::span<std::uint8_t>(nonce, nonce_length));

    const auto aad = packet_aad(sender, sequence);
    unsigned long long sealed_length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(packet.data() + voice_packet_header_length, &sealed_length,
                                                   payload.data(), payload.size(), aad.data(), aad.size(),
                                                   nullptr, nonce, key_.bytes().data()) != 0) {
        return VoiceCryptoError::AuthenticationFailed;
    }
    return packet;
}

VoiceDecryptor::VoiceDecryptor(const VoiceKey& key) : key_(key) { ensure_sodium(); }

Expected<VoicePayload, VoiceCryptoError> VoiceDecryptor::decrypt_with_sequence(const PublicKey& sender,
                                                                                ByteView packet) {
    if (packet.size() < voice_packet_min || packet.size() > voice_packet_max) return VoiceCryptoError::MalformedPacket;
    if (packet[0] != voice_packet_version) return VoiceCryptoError::UnsupportedVersion;
    const std::uint64_t sequence = load_big_endian(packet.data() + 1);
    // The lookup must leave the window unchanged, because the number is still unauthenticated at
    // this point.
    if (window_.contains(sequence)) return VoiceCryptoError::Replay;

    const auto aad = packet_aad(sender, sequence);
    const ByteView sealed = packet.subspan(voice_packet_header_length);
    // The length check above keeps this subtraction from wrapping: the shortest packet, 50 bytes,
    // leaves 17 sealed bytes and so 1 payload byte.
    VoicePayload result{sequence, Bytes(sealed.size() - voice_packet_tag_length)};
    unsigned long long opened_length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(result.payload.data(), &opened_length, nullptr, sealed.data(),
                                                   sealed.size(), aad.data(), aad.size(), packet.data() + 9,
                                                   key_.bytes().data()) != 0) {
        return VoiceCryptoError::AuthenticationFailed;
    }
    // If the number were recorded before the tag verified, a forged packet could use it up and the
    // genuine one would be refused as a replay.
    window_.accept(sequence);
    return result;
}

Expected<Bytes, VoiceCryptoError> VoiceDecryptor::decrypt(const PublicKey& sender, ByteView packet) {
    auto opened = decrypt_with_sequence(sender, packet);
    if (!opened) return opened.error();
    return std::move(opened->payload);
}

}  // namespace kestrion
