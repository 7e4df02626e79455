#pragma once
// The one-time session token that both sides of a direct-link probe hold.

#include <string>
#include <string_view>

#include "protocol/core/secret_bytes.hpp"

namespace kestrion {

inline constexpr std::size_t p2p_token_size = 32;
using P2pSessionToken = SecretArray<p2p_token_size>;

// Strict unpadded base64url of exactly 32 bytes, taken as passed (no trimming). Throws Error "P2P session
// token is not valid base64url" (the decoder's error as cause) or "P2P session token must contain
// exactly 32 bytes".
P2pSessionToken p2p_token(std::string_view text);

}  // namespace kestrion
