#pragma once
// The installation's Ed25519 key pair (RFC 8032) held in memory. The seed and libsodium's expanded
// secret key are wiped when a copy is dropped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/core/bytes.hpp"
#include "protocol/core/secret_bytes.hpp"

namespace kestrion {

using PublicKey = std::array<std::uint8_t, 32>;
inline constexpr std::size_t public_key_length = std::tuple_size_v<PublicKey>;
using Signature = std::array<std::uint8_t, 64>;

class SigningKey {
public:
    static SigningKey from_seed(std::span<const std::uint8_t, 32> seed);
    static SigningKey generate();

    Signature sign(ByteView message) const;
    const PublicKey& public_key() const noexcept { return public_key_; }
    // The 43-character base64url text that names this user everywhere.
    std::string public_key_text() const;
    const SecretArray<32>& seed() const noexcept { return seed_; }
    // libsodium's 64-byte secret key (seed followed by the public key).
    const SecretArray<64>& expanded_secret() const noexcept { return secret_; }

private:
    SigningKey() = default;
    SecretArray<32> seed_;
    SecretArray<64> secret_;
    PublicKey public_key_{};
};

bool verify_signature(const PublicKey& key, ByteView message, const Signature& signature);

}  // namespace kestrion
