/*
 * Splits a URL into scheme, host, port and target, and refuses whatever falls outside the accepted
 * grammar. parse_url works from left to right: it cuts off the scheme, takes the authority up to
 * the first '/', '?' or '#', reads host and port from it, and checks the rest as the target. Each
 * refusal goes through one helper that throws, so code after a check can rely on it. Scheme and
 * host are lowered, while the target keeps its spelling because case matters there.
 */
#include "api/url.hpp"

#include <algorithm>
#include <charconv>

#include <boost/asio/ip/address.hpp>
#include <fmt/format.h>

#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace {

constexpr std::uint16_t http_default_port = 80;
constexpr std::uint16_t https_default_port = 443;

std::uint16_t default_port(std::string_view scheme) {
    return scheme == "https" || scheme == "wss" ? https_default_port : http_default_port;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// RFC 3986 pchar without '%' (checked apart), plus '/' and '?', which may appear in path and query.
bool is_target_char(char c) {
    if (is_alpha(c) || is_digit(c)) return true;
    return std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
}

bool is_host_char(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// The URL as it can be shown in a message: control bytes written as \xNN.
std::string shown(std::string_view url) {
    std::string out;
    for (const char c : url) {
        // Where char is signed, bytes from 0x80 up are negative and would pass as control bytes;
        // the cast keeps them in 128 to 255.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

[[noreturn]] void refuse(std::string_view url, std::string_view reason) {
    throw Error(fmt::format("invalid URL {}: {}", shown(url), reason));
}

void check_target(std::string_view url, std::string_view target) {
    for (std::size_t i = 0; i < target.size(); ++i) {
        const char c = target[i];
        if (c == '%') {
            // Both digits must lie inside the target: for "%4" at index 0 the size is 2 and 0 + 2
            // >= 2 refuses it, before either digit is read past the end.
            if (i + 2 >= target.size() || !is_hex(target[i + 1]) || !is_hex(target[i + 2])) {
                refuse(url, "malformed percent escape");
            }
            i += 2;
        } else if (c == '#') {
            refuse(url, "fragments are not supported");
        } else if (!is_target_char(c)) {
            // Control and non-ASCII bytes are sorted out first, so the last message prints only a
            // visible character or a blank.
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) refuse(url, fmt::format("control byte 0x{:02x} in path", byte));
            if (byte >= 0x80) refuse(url, "path contains a character outside ASCII");
            refuse(url, fmt::format("character '{}' is not allowed in a path", c));
        }
    }
}

}  // namespace

std::string Url::authority() const {
    // A colon is a sure sign of IPv6 in a parsed URL, since is_host_char does not admit one in
    // other hosts. So "::1" on port 8443 with https gives "[::1]:8443", and on port 443 just
    // "[::1]".
    std::string out = host.find(':') != std::string::npos ? fmt::format("[{}]", host) : host;
    if (port != default_port(scheme)) out += fmt::format(":{}", port);
    return out;
}

Url parse_url(std::string_view text) {
    Url url;
    const auto scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) refuse(text, "missing scheme");
    url.scheme = lowered(text.substr(0, scheme_end));
    if (url.scheme != "http" && url.scheme != "https" && url.scheme != "ws" && url.scheme != "wss") {
        refuse(text, fmt::format("unsupported scheme \"{}\"", text.substr(0, scheme_end)));
    }

    std::string_view rest = text.substr(scheme_end + 3);
    const auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    const std::string_view target = rest.substr(authority_end);
    // Only the authority is searched, because '@' is an ordinary character in a path or query.
    if (authority.find('@') != std::string_view::npos) refuse(text, "user information is not supported");

    std::string_view host;
    std::string_view port_text;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) refuse(text, "unterminated IPv6 address");
        // The count leaves out both brackets: in "[::1]" close is 4, and 3 characters from index 1
        // give "::1".
        host = authority.substr(1, close - 1);
        boost::system::error_code error;
        boost::asio::ip::make_address_v6(std::string(host), error);
        if (error) refuse(text, "invalid IPv6 address");
        url.host_is_ip = true;
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) refuse(text, "unexpected text after the IPv6 address");
            port_text = after.substr(1);
            if (port_text.empty()) refuse(text, "empty port");
        }
    } else {
        const auto colon = authority.find(':');
        // Without a colon the position is npos and substr takes the whole authority. With several,
        // the first one counts: "a:b:1" leaves "b:1" as the port, which is refused below.
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port_text = authority.substr(colon + 1);
            if (port_text.empty()) refuse(text, "empty port");
        }
        // Needs its own check, as all_of is true for an empty range.
        if (host.empty()) refuse(text, "empty host");
        if (!std::all_of(host.begin(), host.end(), is_host_char)) refuse(text, "invalid host name");
        boost::system::error_code error;
        boost::asio::ip::make_address_v4(std::string(host), error);
        // A failed parse is no error here; it only means that the host is a name.
        url.host_is_ip = !error;
    }
    url.host = lowered(host);

    url.port = default_port(url.scheme);
    if (!port_text.empty()) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        // from_chars stops at the first character that is not a digit and still reports success,
        // so "80a" is caught only by comparing the end pointer. The value is parsed as unsigned so
        // that 70000 is seen as too large before the cast to 16 bits could wrap it.
        if (error != std::errc{} || end != port_text.data() + port_text.size() || value == 0 || value > 65535 ||
            !is_digit(port_text.front())) {
            refuse(text, "invalid port");
        }
        url.port = static_cast<std::uint16_t>(value);
    }

    check_target(text, target);
    // A request line needs a path: an empty target becomes "/", and "?a=1" becomes "/?a=1".
    url.target = target.empty() || target.front() == '?' ? "/" + std::string(target) : std::string(target);
    return url;
}

std::string join_url(std::string_view base_url, std::string_view path) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    return fmt::format("{}{}", base_url, path);
}

}  // namespace kestrion::api
