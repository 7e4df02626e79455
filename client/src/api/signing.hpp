#pragma once
// What every signed request carries: the five-line canonical request and the headers that send its
// parts and its Ed25519 signature. The REST requests, the upload and the WebSocket upgrade differ only in
// the path and body hash they pass in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.hpp"
#include "protocol/core/blake3.hpp"
#include "protocol/core/signing_key.hpp"

namespace kestrion::api {

inline constexpr std::uint16_t PROTOCOL_VERSION = 1;

// 16 bytes from the system's secure random source, base64url: 22 characters.
std::string request_nonce();

// The 64 lower-case hexadecimal digits of a digest.
std::string hex_digest(const Blake3Digest& digest);

// The path up to, not including, its first '?'.
std::string_view signed_path(std::string_view path);

// timestamp, nonce, method, path and body hash joined by single line feeds, none after the last.
std::string canonical_request(std::string_view timestamp, std::string_view nonce, std::string_view method,
                              std::string_view path, std::string_view body_hash);

// x-kestrion-key, -version, -timestamp, -nonce and -signature, in this order, for a request signed now
// with a fresh nonce over `path` as given (the caller has already cut or kept its query).
std::vector<HttpHeader> signing_headers(const SigningKey& key, std::string_view method, std::string_view path,
                                        const Blake3Digest& body_hash);

}  // namespace kestrion::api
