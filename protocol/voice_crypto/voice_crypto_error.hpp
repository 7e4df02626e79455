#pragma once
// Refusals of the voice end-to-end layer. They carry no text: callers put the variant name into their
// own message ("cannot open voice key: WrongSender").

#include <cstdint>
#include <string_view>

namespace kestrion {

enum class VoiceCryptoError : std::uint8_t {
    PlaintextTooLarge,
    MalformedPacket,
    UnsupportedVersion,
    Replay,
    AuthenticationFailed,
    WrongRecipient,
    WrongSender,
    WrongChannel,
    WrongEpoch,
    InvalidIdentity,
    InvalidSignature,
    WeakSharedSecret,
    KeyDerivation,
};

std::string_view voice_crypto_error_name(VoiceCryptoError error) noexcept;

}  // namespace kestrion
