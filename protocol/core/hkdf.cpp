/*
 * Derives keys in two steps: extract condenses the input key material into a 32-byte pseudorandom
 * key, and expand stretches that key to the requested length with a chain of HMAC blocks.
 * hkdf_sha256 runs both. Each HMAC computation uses its own HmacState, and intermediate secrets
 * sit in SecretArray, so cleanup follows scope.
 */
#include "protocol/core/hkdf.hpp"

#include <algorithm>

#include <sodium.h>

#include "protocol/core/sodium_init.hpp"

namespace kestrion {
namespace {

// Wipes libsodium's HMAC state (it holds the key-derived pads) however the scope is left.
struct HmacState {
    crypto_auth_hmacsha256_state state;
    HmacState(const std::uint8_t* key, std::size_t key_length) {
        crypto_auth_hmacsha256_init(&state, key, key_length);
    }
    ~HmacState() { sodium_memzero(&state, sizeof state); }
    // A copy would duplicate the key-derived state, so copying is ruled out.
    HmacState(const HmacState&) = delete;
    HmacState& operator=(const HmacState&) = delete;
};

}  // namespace

SecretArray<hkdf_sha256_hash_length> hkdf_sha256_extract(ByteView salt, ByteView input_key_material) {
    ensure_sodium();
    // HMAC pads a short key with zeros, so an empty salt already equals 32 zero bytes; the zero array
    // only gives libsodium a valid pointer.
    static constexpr std::uint8_t no_salt[hkdf_sha256_hash_length] = {};
    const std::uint8_t* salt_data = salt.empty() ? no_salt : salt.data();
    const std::size_t salt_length = salt.empty() ? sizeof no_salt : salt.size();

    SecretArray<hkdf_sha256_hash_length> pseudorandom_key;
    HmacState hmac(salt_data, salt_length);
    crypto_auth_hmacsha256_update(&hmac.state, input_key_material.data(), input_key_material.size());
    crypto_auth_hmacsha256_final(&hmac.state, pseudorandom_key.data());
    return pseudorandom_key;
}

bool hkdf_sha256_expand(std::span<const std::uint8_t, hkdf_sha256_hash_length> pseudorandom_key, ByteView info,
                        std::span<std::uint8_t> output) {
    ensure_sodium();
    // The block counter is a single byte starting at 1, which allows 255 blocks of 32 bytes, 8160
    // in all. Zeroing the output means a caller that ignores the result holds no stale bytes.
    if (output.size() > hkdf_sha256_max_output) {
        std::fill(output.begin(), output.end(), std::uint8_t{0});
        return false;
    }
    SecretArray<hkdf_sha256_hash_length> block;  // T(i), fed into T(i+1)
    std::size_t written = 0;
    // At the full 8160 bytes the counter wraps to 0 only after block 255, when written already
    // ends the loop. An empty output runs no round and returns true.
    for (std::uint8_t counter = 1; written < output.size(); ++counter) {
        HmacState hmac(pseudorandom_key.data(), pseudorandom_key.size());
        // The first block has no predecessor, so block is left out of its input; from then on it
        // holds the previous round's result.
        if (counter > 1) crypto_auth_hmacsha256_update(&hmac.state, block.data(), block.size());
        crypto_auth_hmacsha256_update(&hmac.state, info.data(), info.size());
        crypto_auth_hmacsha256_update(&hmac.state, &counter, 1);
        crypto_auth_hmacsha256_final(&hmac.state, block.data());
        // The last block may be cut: 42 bytes take 32 from the first block and 10 from the second.
        const std::size_t take = std::min(block.size(), output.size() - written);
        std::copy_n(block.data(), take, output.data() + written);
        written += take;
    }
    return true;
}

bool hkdf_sha256(ByteView salt, ByteView input_key_material, ByteView info, std::span<std::uint8_t> output) {
    const auto pseudorandom_key = hkdf_sha256_extract(salt, input_key_material);
    return hkdf_sha256_expand(pseudorandom_key.span(), info, output);
}

}  // namespace kestrion
