#pragma once
// Control packets: one input event per UDP datagram from the controller to the host, sealed under the
// link's ControlKey. The additional data (57 bytes, never sent) is 0x01, the request id, the
// controller's public key and the sequence number, so a packet counts only on its own link and from
// its own sender. A packet is 52 to 54 bytes long; the host accepts 50 to 96.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/core/bytes.hpp"
#include "protocol/core/expected.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/remote_input/input_event.hpp"
#include "protocol/remote_input_crypto/control_key.hpp"
#include "protocol/remote_input_crypto/replay_window.hpp"

namespace kestrion {

enum class ControlCryptoError : std::uint8_t {
    MalformedEvent,
    MalformedPacket,
    UnsupportedVersion,
    Replay,
    AuthenticationFailed,
};

std::string_view control_crypto_error_name(ControlCryptoError error);

inline constexpr std::size_t min_control_packet = 50;
inline constexpr std::size_t max_control_packet = 96;
inline constexpr std::size_t control_replay_window = 2048;

class ControlEncryptor {
public:
    explicit ControlEncryptor(ControlKey key) : key_(std::move(key)) {}

    // Uses up the next sequence number unless the event has no encoding.
    Expected<Bytes, ControlCryptoError> encrypt(const Uuid& request_id, const PublicKey& sender,
                                                const remote_input::InputEvent& event);

private:
    ControlKey key_;
    std::uint64_t next_sequence_ = 0;
};

struct ReceivedEvent {
    std::uint64_t sequence = 0;
    remote_input::InputEvent event;
};

class ControlDecryptor {
public:
    explicit ControlDecryptor(ControlKey key) : key_(std::move(key)) {}

    // The replay test comes before authentication, and a number is remembered only once its packet
    // has opened and decoded, so a forged copy cannot shut out the genuine packet.
    Expected<ReceivedEvent, ControlCryptoError> decrypt(const Uuid& request_id, const PublicKey& expected_sender,
                                                        ByteView packet);

private:
    ControlKey key_;
    ReplayWindow<control_replay_window> window_;
};

}  // namespace kestrion
