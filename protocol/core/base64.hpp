#pragma once
// Base64 (RFC 4648). The URL-safe form writes no "=" and its decoder is strict: it refuses "=",
// symbols outside the alphabet and a last symbol with non-zero spare bits, so every value has
// exactly one accepted text. The standard form (with "=" padding) is as strict about its padding.

#include <string>
#include <string_view>

#include "protocol/core/bytes.hpp"

namespace kestrion {

std::string base64url_encode(ByteView bytes);
// Throws Error naming the fault: "invalid symbol ...", "invalid input length", "invalid last symbol ...",
// "invalid padding".
Bytes base64url_decode(std::string_view text);

std::string base64_encode(ByteView bytes);
Bytes base64_decode(std::string_view text);

}  // namespace kestrion
