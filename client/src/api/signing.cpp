/*
 * Builds the headers that authenticate a request. signing_headers takes the time and a fresh
 * nonce, joins them with the method, path and body hash into one text, signs that text and sends
 * the signature beside the values used.
 */
#include "api/signing.hpp"

#include <array>
#include <chrono>

#include <fmt/format.h>
#include <sodium.h>

#include "protocol/core/base64.hpp"
#include "protocol/core/sodium_init.hpp"

namespace kestrion::api {
namespace {

constexpr std::size_t nonce_bytes = 16;

std::int64_t unix_seconds_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string request_nonce() {
    // libsodium must be initialised before its random generator is used.
    ensure_sodium();
    std::array<std::uint8_t, nonce_bytes> nonce;
    randombytes_buf(nonce.data(), nonce.size());
    return base64url_encode(nonce);
}

std::string hex_digest(const Blake3Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (const auto byte : digest) {
        // High half first: byte 0xa7 gives 'a' from 10, then '7'.
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Without a '?', find returns npos and substr keeps the whole path. The result borrows the
// caller's characters.
std::string_view signed_path(std::string_view path) { return path.substr(0, path.find('?')); }

std::string canonical_request(std::string_view timestamp, std::string_view nonce, std::string_view method,
                              std::string_view path, std::string_view body_hash) {
    return fmt::format("{}\n{}\n{}\n{}\n{}", timestamp, nonce, method, path, body_hash);
}

std::vector<HttpHeader> signing_headers(const SigningKey& key, std::string_view method, std::string_view path,
                                        const Blake3Digest& body_hash) {
    // Timestamp and nonce are held in locals because the signed text and the headers must carry
    // identical values.
    const std::string timestamp = std::to_string(unix_seconds_now());
    const std::string nonce = request_nonce();
    const std::string text = canonical_request(timestamp, nonce, method, path, hex_digest(body_hash));
    const Signature signature = key.sign(as_bytes(text));
    return {
        {"x-kestrion-key", key.public_key_text()},
        {"x-kestrion-version", std::to_string(PROTOCOL_VERSION)},
        {"x-kestrion-timestamp", timestamp},
        {"x-kestrion-nonce", nonce},
        {"x-kestrion-signature", base64url_encode(signature)},
    };
}

}  // namespace kestrion::api
