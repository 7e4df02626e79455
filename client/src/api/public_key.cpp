/*
 * Checks text by decoding it: both entry points run base64url_decode, wrap its error in a message
 * of their own and then require an exact byte count. The public key comes back as the decoded
 * bytes after a further curve check, while the invite comes back as text, its decoded bytes
 * serving only as the check. Only the invite path trims white space and strips link prefixes
 * first.
 */
#include "api/public_key.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "api/ed25519_point.hpp"
#include "build_settings.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace {

// The error text in parse_public_key spells this number out, so the two must change together.
constexpr std::size_t key_bytes = 32;
constexpr std::size_t invite_code_bytes = 32;
constexpr std::string_view invite_link_prefix = "kestrion://join/";
constexpr std::string_view web_invite_path = "/invite/";

// The characters with the Unicode White_Space property, as UTF-8.
constexpr std::array<std::string_view, 25> unicode_white_space = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85",                                                  // U+0085
    "\xC2\xA0",                                                  // U+00A0
    "\xE1\x9A\x80",                                              // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",   // U+2000 to U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",                              // U+2028, U+2029
    "\xE2\x80\xAF",                                              // U+202F
    "\xE2\x81\x9F",                                              // U+205F
    "\xE3\x80\x80",                                              // U+3000
};

// Repeats until a full pass removes nothing, because one pass tries each entry once in table
// order. For a space followed by a tab, the first pass tests the tab too early and removes just
// the space; the second removes the tab. Text that is all white space ends up empty, which matches
// no entry and stops the loop.
std::string_view trim_white_space(std::string_view text) {
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const auto space : unicode_white_space) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

}  // namespace

PublicKey parse_public_key(std::string_view text) {
    Bytes decoded;
    try {
        decoded = base64url_decode(text);
    } catch (...) {
        throw_with_context("public key is not valid base64url");
    }
    // Must come before the copy, which writes as many bytes as were decoded into the key.
    if (decoded.size() != key_bytes) throw Error("public key must contain 32 bytes");
    PublicKey key;
    std::copy(decoded.begin(), decoded.end(), key.begin());
    if (!is_ed25519_point_encoding(key)) {
        try {
            // Thrown and caught on the spot so that throw_with_context runs inside a handler, as
            // it does for a decoding error above.
            throw Error("the bytes do not encode a point of the curve");
        } catch (...) {
            throw_with_context("invalid Ed25519 public key");
        }
    }
    return key;
}

std::string invite_code(std::string_view text) {
    std::string_view code = trim_white_space(text);
    const std::string web_invite_prefix = fmt::format("{}{}", build::default_server_url, web_invite_path);
    if (code.starts_with(invite_link_prefix)) {
        code.remove_prefix(invite_link_prefix.size());
    } else if (code.starts_with(web_invite_prefix)) {
        code.remove_prefix(web_invite_prefix.size());
    }
    while (code.ends_with('/')) code.remove_suffix(1);

    Bytes decoded;
    try {
        decoded = base64url_decode(code);
    } catch (...) {
        throw_with_context("invite must be a Kestrion invite code or kestrion://join link");
    }
    if (decoded.size() != invite_code_bytes) throw Error("invite code has an invalid length");
    // The view still points into the caller's text, so the result is copied out.
    return std::string(code);
}

}  // namespace kestrion::api
