#pragma once
// Direct media packets: one chunk of the shared screen's stream per UDP datagram from the sharing side
// to the viewer, sealed under the link's ControlKey. The additional data (66 bytes, never sent) is
// "KESMEDIA1", 0x01, the request id, the sharing side's public key and the sequence number, so a
// control packet never opens here, nor a media packet as control. Chunks of 1 to 1151 bytes make
// packets of 50 to 1200 bytes, within one unfragmented datagram on common paths.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/core/bytes.hpp"
#include "protocol/core/expected.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/remote_input_crypto/control_key.hpp"
#include "protocol/remote_input_crypto/replay_window.hpp"

namespace kestrion {

enum class MediaCryptoError : std::uint8_t {
    Empty,
    TooLarge,
    Malformed,
    UnsupportedVersion,
    Replay,
    AuthenticationFailed,
};

std::string_view media_crypto_error_name(MediaCryptoError error);

inline constexpr std::size_t max_media_chunk = 1151;
inline constexpr std::size_t min_media_packet = 50;
inline constexpr std::size_t max_media_packet = 1200;
inline constexpr std::size_t media_replay_window = 8192;

class MediaEncryptor {
public:
    explicit MediaEncryptor(ControlKey key) : key_(std::move(key)) {}

    Expected<Bytes, MediaCryptoError> encrypt(const Uuid& request_id, const PublicKey& sender, ByteView data);

private:
    ControlKey key_;
    std::uint64_t next_sequence_ = 0;
};

struct ReceivedChunk {
    std::uint64_t sequence = 0;
    Bytes data;
};

class MediaDecryptor {
public:
    explicit MediaDecryptor(ControlKey key) : key_(std::move(key)) {}

    // Replay test before authentication; the number is remembered only after the packet opened.
    Expected<ReceivedChunk, MediaCryptoError> decrypt(const Uuid& request_id, const PublicKey& expected_sender,
                                                      ByteView packet);

private:
    ControlKey key_;
    ReplayWindow<media_replay_window> window_;
};

}  // namespace kestrion
