/*
 * Gives each signal error its enumerator's spelling as a view of a string literal, which stays
 * valid for the whole program.
 */
#include "protocol/signal_crypto/signal_crypto_error.hpp"

namespace kestrion::signal_crypto {

std::string_view error_name(SignalCryptoError error) {
    // With no default label, a compiler that checks enum switches can report an enumerator added
    // without a case.
    switch (error) {
        case SignalCryptoError::InvalidRecipient: return "InvalidRecipient";
        case SignalCryptoError::PayloadTooLarge: return "PayloadTooLarge";
        case SignalCryptoError::UnsupportedVersion: return "UnsupportedVersion";
        case SignalCryptoError::WeakSharedSecret: return "WeakSharedSecret";
        case SignalCryptoError::KeyDerivation: return "KeyDerivation";
        case SignalCryptoError::AuthenticationFailed: return "AuthenticationFailed";
    }
    return "AuthenticationFailed";  // unreachable: every enumerator is named above
}

}  // namespace kestrion::signal_crypto
