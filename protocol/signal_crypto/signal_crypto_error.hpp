#pragma once
// What can go wrong when sealing or opening a signal payload. Each variant's name is its only text:
// the wrappers print it, so it must never carry key material or plaintext.

#include <string_view>

#include "protocol/core/expected.hpp"

namespace kestrion::signal_crypto {

enum class SignalCryptoError {
    InvalidRecipient,
    PayloadTooLarge,
    UnsupportedVersion,
    WeakSharedSecret,
    KeyDerivation,
    AuthenticationFailed,
};

std::string_view error_name(SignalCryptoError error);

// A value or the error that stopped it.
template <typename T>
using Result = Expected<T, SignalCryptoError>;

}  // namespace kestrion::signal_crypto
