#include "protocol/update/manifest.hpp"

#include <algorithm>
#include <string_view>

namespace kestrion::update {
namespace {

constexpr std::string_view signing_label = "kestrion-update-manifest-v1";
constexpr std::size_t max_version_bytes = 32;
constexpr std::size_t max_target_bytes = 64;
constexpr std::size_t min_url_bytes = 8;
constexpr std::size_t max_url_bytes = 2048;
constexpr std::string_view required_url_scheme = "https://";
constexpr std::size_t version_parts = 3;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// One decimal part: digits only, and no leading zero unless it is the single digit "0". The digits are
// never turned into a number here, so their count is bounded only by the version's length.
bool is_version_part(std::string_view part) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_ascii_digit)) return false;
    return part.size() == 1 || part.front() != '0';
}

bool is_signed_version(std::string_view version) {
    if (version.empty() || version.size() > max_version_bytes) return false;
    // Only a lower-case "v" is set aside; it stays in the signed bytes.
    if (version.front() == 'v') version.remove_prefix(1);
    std::size_t parts = 0;
    for (;;) {
        const std::size_t dot = version.find('.');
        if (!is_version_part(version.substr(0, dot))) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return parts == version_parts;
}

bool is_target_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '-' || c == '.' ||
           c == '_';
}

bool is_signed_target(std::string_view target) {
    return !target.empty() && target.size() <= max_target_bytes &&
           std::all_of(target.begin(), target.end(), is_target_byte);
}

bool is_signed_url(std::string_view url) {
    return url.size() >= min_url_bytes && url.size() <= max_url_bytes && url.starts_with(required_url_scheme);
}

void append_big_endian(Bytes& out, std::uint64_t value, int byte_count) {
    for (int shift = 8 * (byte_count - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A u32 length (every field is far below 2^32 bytes once validated) followed by the text itself.
void append_text(Bytes& out, std::string_view text) {
    append_big_endian(out, text.size(), 4);
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::optional<Bytes> Manifest::signing_bytes() const {
    if (!is_signed_version(version) || !is_signed_target(target) || !is_signed_url(url) || size == 0) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(signing_label.size() + 3 * 4 + version.size() + target.size() + url.size() + 8 + sha256.size());
    out.insert(out.end(), signing_label.begin(), signing_label.end());
    append_text(out, version);
    append_text(out, target);
    append_text(out, url);
    append_big_endian(out, size, 8);
    out.insert(out.end(), sha256.begin(), sha256.end());
    return out;
}

}  // namespace kestrion::update
