/*
 * Turns input events into sealed control packets and back, keeping the number sequence that makes
 * each packet acceptable once. On the sending side an event is encoded, given the next sequence
 * number and sealed with additional data built from the link's details. The receiving side
 * rebuilds the same additional data from its own expectations plus the number read from the
 * packet, so a mismatch in either shows up as a failed authentication. Its replay window changes
 * only after a packet has passed every step.
 */
#include "protocol/remote_input_crypto/control_packet.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "protocol/remote_input_crypto/event_codec.hpp"
#include "protocol/remote_input_crypto/sealed_packet.hpp"

namespace kestrion {
namespace {

constexpr std::uint8_t control_data_version = 0x01;
// 1 version byte + 16 id bytes + 32 key bytes + 8 sequence bytes = 57, which gives the offsets 0,
// 1, 17 and 49 used below.
constexpr std::size_t control_data_length = 57;
// The counter's last value is never sent, so it can never wrap into a number already used.
constexpr std::uint64_t control_exhausted_sequence = std::numeric_limits<std::uint64_t>::max();

// With 49 bytes of overhead and at most 5 of event, the largest packet sent is 54 bytes.
static_assert(sealed_packet::overhead + remote_input::max_event_encoding <= max_control_packet,
              "every encodable event fits the receiver's length limit");

using ControlAdditionalData = std::array<std::uint8_t, control_data_length>;

// Both peers must build these bytes identically; changing the order or an offset on one side makes
// every packet fail to open.
ControlAdditionalData control_additional_data(const Uuid& request_id, const PublicKey& sender, std::uint64_t sequence) {
    ControlAdditionalData data{};
    data[0] = control_data_version;
    std::copy(request_id.bytes.begin(), request_id.bytes.end(), data.begin() + 1);
    std::copy(sender.begin(), sender.end(), data.begin() + 17);
    sealed_packet::write_big_endian(sequence, std::span(data).subspan<49, 8>());
    return data;
}

}  // namespace

std::string_view control_crypto_error_name(ControlCryptoError error) {
    switch (error) {
        case ControlCryptoError::MalformedEvent: return "MalformedEvent";
        case ControlCryptoError::MalformedPacket: return "MalformedPacket";
        case ControlCryptoError::UnsupportedVersion: return "UnsupportedVersion";
        case ControlCryptoError::Replay: return "Replay";
        case ControlCryptoError::AuthenticationFailed: return "AuthenticationFailed";
    }
    return "MalformedPacket";
}

Expected<Bytes, ControlCryptoError> ControlEncryptor::encrypt(const Uuid& request_id, const PublicKey& sender,
                                                              const remote_input::InputEvent& event) {
    // Encoding comes before the counter is touched, so a refused event leaves no gap in the
    // numbers.
    const auto encoding = remote_input::encode_event(event);
    if (!encoding) return ControlCryptoError::MalformedEvent;
    if (next_sequence_ == control_exhausted_sequence) return ControlCryptoError::MalformedPacket;
    // The number is spent before sealing, so it is not reused even if sealing fails. The first
    // packet carries 0.
    const std::uint64_t sequence = next_sequence_++;
    const auto data = control_additional_data(request_id, sender, sequence);
    auto packet = sealed_packet::seal(key_, sequence, data, encoding->view());
    if (!packet) return ControlCryptoError::AuthenticationFailed;
    return std::move(*packet);
}

Expected<ReceivedEvent, ControlCryptoError> ControlDecryptor::decrypt(const Uuid& request_id,
                                                                      const PublicKey& expected_sender,
                                                                      ByteView packet) {
    // The lower bound also guarantees the bytes that the version and sequence reads below need,
    // and the upper bound keeps the plaintext within its fixed buffer of 96 - 49 = 47 bytes.
    if (packet.size() < min_control_packet || packet.size() > max_control_packet)
        return ControlCryptoError::MalformedPacket;
    if (packet[0] != sealed_packet::version) return ControlCryptoError::UnsupportedVersion;
    const std::uint64_t sequence = sealed_packet::sequence_of(packet);
    if (window_.contains(sequence)) return ControlCryptoError::Replay;

    std::array<std::uint8_t, max_control_packet - sealed_packet::overhead> plaintext{};
    const auto opened = std::span(plaintext).first(packet.size() - sealed_packet::overhead);
    if (!sealed_packet::open(key_, packet, control_additional_data(request_id, expected_sender, sequence), opened))
        return ControlCryptoError::AuthenticationFailed;
    auto event = remote_input::decode_event(opened);
    if (!event) return ControlCryptoError::MalformedEvent;

    // The window requires a number it does not hold yet, which the earlier contains() test has
    // established.
    window_.record(sequence);
    return ReceivedEvent{sequence, std::move(*event)};
}

}  // namespace kestrion
