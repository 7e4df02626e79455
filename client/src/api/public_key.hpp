#pragma once
// Turning texts that users and peers supply into protocol values: a member's public-key text into its
// Ed25519 key, and a pasted invite (bare code, kestrion://join link or web invite address) into the
// bare invite code.

#include <string>
#include <string_view>

#include "protocol/core/signing_key.hpp"

namespace kestrion::api {

// The text is decoded as it is (no trimming). Errors: "public key is not valid base64url" (decoder's
// error as cause), "public key must contain 32 bytes", "invalid Ed25519 public key". Points of small
// order are accepted.
PublicKey parse_public_key(std::string_view text);

// Errors: "invite must be a Kestrion invite code or kestrion://join link" (decoder's error as cause),
// "invite code has an invalid length".
std::string invite_code(std::string_view text);

}  // namespace kestrion::api
