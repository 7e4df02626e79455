/*
 * Names each voice refusal by its enumerator's spelling, returned as a view of a string literal
 * that stays valid for the whole program.
 */
#include "protocol/voice_crypto/voice_crypto_error.hpp"

namespace kestrion {

std::string_view voice_crypto_error_name(VoiceCryptoError error) noexcept {
    // There is no default label, so a compiler that checks enum switches can report an enumerator
    // added without a case.
    switch (error) {
        case VoiceCryptoError::PlaintextTooLarge: return "PlaintextTooLarge";
        case VoiceCryptoError::MalformedPacket: return "MalformedPacket";
        case VoiceCryptoError::UnsupportedVersion: return "UnsupportedVersion";
        case VoiceCryptoError::Replay: return "Replay";
        case VoiceCryptoError::AuthenticationFailed: return "AuthenticationFailed";
        case VoiceCryptoError::WrongRecipient: return "WrongRecipient";
        case VoiceCryptoError::WrongSender: return "WrongSender";
        case VoiceCryptoError::WrongChannel: return "WrongChannel";
        case VoiceCryptoError::WrongEpoch: return "WrongEpoch";
        case VoiceCryptoError::InvalidIdentity: return "InvalidIdentity";
        case VoiceCryptoError::InvalidSignature: return "InvalidSignature";
        case VoiceCryptoError::WeakSharedSecret: return "WeakSharedSecret";
        case VoiceCryptoError::KeyDerivation: return "KeyDerivation";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "VoiceCryptoError";
}

}  // namespace kestrion
