#pragma once
// The small URL grammar the client speaks: scheme "://" host [":" port] [path] ["?" query].
// Anything that could change where a request goes or what its request line says (user information,
// a fragment, white space, control bytes, a malformed percent escape) is refused, because the HTTP
// layer writes the target unchanged onto the wire.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrion::api {

struct Url {
    std::string scheme;       // lower case: "http", "https", "ws" or "wss"
    std::string host;         // lower case; an IPv6 literal without its brackets
    std::uint16_t port = 0;   // the explicit port, else the scheme's default
    bool host_is_ip = false;  // an IPv4 or IPv6 literal: no SNI, address match instead of name match
    std::string target;       // path and query as written, "/" when the URL has no path

    bool uses_tls() const { return scheme == "https" || scheme == "wss"; }
    // The value of the Host header: the host, bracketed when IPv6, with ":port" unless it is the
    // scheme's default.
    std::string authority() const;
};

// Throws Error("invalid URL {}: {}") for a URL outside the grammar or with a scheme other than
// http, https, ws and wss (compared without regard to case, as URL schemes are).
Url parse_url(std::string_view text);

// The base URL with every trailing '/' removed, followed by the path unchanged.
std::string join_url(std::string_view base_url, std::string_view path);

}  // namespace kestrion::api
