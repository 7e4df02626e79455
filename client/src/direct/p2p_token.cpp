/*
 * Turns the token text into a fixed-size secret, wiping the plain decoded bytes once the secret
 * buffer has been made from them.
 */
#include "direct/p2p_token.hpp"

#include <sodium.h>

#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"

namespace kestrion {

P2pSessionToken p2p_token(std::string_view text) {
    SecretBuffer decoded;
    try {
        Bytes bytes = base64url_decode(text);
        decoded = SecretBuffer(std::span<const std::uint8_t>(bytes));
        sodium_memzero(bytes.data(), bytes.size());
    } catch (...) {
        throw_with_context("P2P session token is not valid base64url");
    }
    // Outside the try, so a wrong length keeps its own message. The fixed-size span below relies
    // on this check.
    if (decoded.size() != p2p_token_size) throw Error("P2P session token must contain exactly 32 bytes");
    return P2pSessionToken(std::span<const std::uint8_t, p2p_token_size>(decoded.data(), p2p_token_size));
}

}  // namespace kestrion
