#pragma once
// What can go wrong when sealing or opening a signal payload. Each variant's name is its only text:
// the wrappers print it, so it must never carry key material or plaintext.

#include <optional>
#include <string_view>
#include <utility>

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

// A value or the error that stopped it; never both, never neither.
template <typename T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor): returned directly
    Result(SignalCryptoError error) : error_(error) {}  // NOLINT(google-explicit-constructor)

    bool ok() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    SignalCryptoError error() const noexcept { return error_; }

private:
    std::optional<T> value_;
    SignalCryptoError error_{};
};

}  // namespace kestrion::signal_crypto
