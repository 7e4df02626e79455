/*
 * Seals media chunks into numbered packets and opens them again. The encryptor gives each chunk
 * the next number and seals it with additional data built from the request id, the sender key and
 * that number. The decryptor reads the number from the packet and rebuilds the same data, so both
 * sides must supply the same request and sender. It keeps the numbers it has accepted in a window
 * to refuse repeats.
 */
#include "protocol/p2p_media_crypto/media_packet.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "protocol/remote_input_crypto/sealed_packet.hpp"

namespace kestrion {
namespace {

constexpr std::string_view additional_data_label = "KESMEDIA1";
constexpr std::uint8_t additional_data_version = 0x01;
constexpr std::size_t additional_data_length = 66;
// The counter's last value is never sent, so it can never wrap into a number already used.
constexpr std::uint64_t exhausted_sequence = std::numeric_limits<std::uint64_t>::max();

// Ties the two limits together: the largest chunk encrypt accepts makes exactly the largest packet
// decrypt accepts.
static_assert(sealed_packet::overhead + max_media_chunk == max_media_packet);

using AdditionalData = std::array<std::uint8_t, additional_data_length>;

// The layout is fixed: label at 0 to 8, version at 9, request id from 10, sender key from 26, and
// the sequence big-endian at 58 to 65. Sealing and opening both build it here and must agree on
// every byte.
AdditionalData additional_data(const Uuid& request_id, const PublicKey& sender, std::uint64_t sequence) {
    AdditionalData data{};
    std::copy(additional_data_label.begin(), additional_data_label.end(), data.begin());
    data[9] = additional_data_version;
    std::copy(request_id.bytes.begin(), request_id.bytes.end(), data.begin() + 10);
    std::copy(sender.begin(), sender.end(), data.begin() + 26);
    sealed_packet::write_big_endian(sequence, std::span(data).subspan<58, 8>());
    return data;
}

}  // namespace

std::string_view media_crypto_error_name(MediaCryptoError error) {
    switch (error) {
        case MediaCryptoError::Empty: return "Empty";
        case MediaCryptoError::TooLarge: return "TooLarge";
        case MediaCryptoError::Malformed: return "Malformed";
        case MediaCryptoError::UnsupportedVersion: return "UnsupportedVersion";
        case MediaCryptoError::Replay: return "Replay";
        case MediaCryptoError::AuthenticationFailed: return "AuthenticationFailed";
    }
    return "Malformed";
}

Expected<Bytes, MediaCryptoError> MediaEncryptor::encrypt(const Uuid& request_id, const PublicKey& sender,
                                                          ByteView data) {
    if (data.empty()) return MediaCryptoError::Empty;
    if (data.size() > max_media_chunk) return MediaCryptoError::TooLarge;
    // Tested before the increment, so the counter stays at its last value and later calls are
    // refused too.
    if (next_sequence_ == exhausted_sequence) return MediaCryptoError::TooLarge;
    // The number is spent even when sealing fails, so a retry does not reuse it.
    const std::uint64_t sequence = next_sequence_++;
    auto packet = sealed_packet::seal(key_, sequence, additional_data(request_id, sender, sequence), data);
    if (!packet) return MediaCryptoError::AuthenticationFailed;
    return std::move(*packet);
}

Expected<ReceivedChunk, MediaCryptoError> MediaDecryptor::decrypt(const Uuid& request_id,
                                                                  const PublicKey& expected_sender,
                                                                  ByteView packet) {
    // The size is checked before the first byte is read as the version.
    if (packet.size() < min_media_packet || packet.size() > max_media_packet) return MediaCryptoError::Malformed;
    if (packet[0] != sealed_packet::version) return MediaCryptoError::UnsupportedVersion;
    const std::uint64_t sequence = sealed_packet::sequence_of(packet);
    // A known number is refused before the work of opening. The number is not yet authenticated
    // here, so the window is only consulted.
    if (window_.contains(sequence)) return MediaCryptoError::Replay;

    ReceivedChunk chunk{sequence, Bytes(packet.size() - sealed_packet::overhead)};
    if (!sealed_packet::open(key_, packet, additional_data(request_id, expected_sender, sequence), chunk.data))
        return MediaCryptoError::AuthenticationFailed;
    // Recorded only after opening succeeds; otherwise a damaged packet could use up a number and
    // make the genuine one look like a replay.
    window_.record(sequence);
    return chunk;
}

}  // namespace kestrion
