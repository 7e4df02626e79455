/*
 * Parses and prints UUIDs and hashes them for unordered containers. Parsing picks a form by
 * length, braces or prefix, reduces it to 32 hexadecimal digits and turns those into 16 bytes.
 * Malformed text gives an empty optional, not an exception.
 */
#include "protocol/core/uuid.hpp"

#include <algorithm>

namespace kestrion {
namespace {

constexpr std::string_view urn_prefix = "urn:uuid:";
constexpr std::size_t simple_length = 32;
constexpr std::size_t hyphenated_length = 36;
constexpr std::array<std::size_t, 4> hyphen_positions{8, 13, 18, 23};

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    // Negative marks a non-digit, as 0 is a valid digit value.
    return -1;
}

// The caller must pass 32 characters; the length is not checked here.
std::optional<Uuid> parse_digits(std::string_view digits) {
    Uuid uuid;
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
        const int high = hex_value(digits[2 * i]);
        const int low = hex_value(digits[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        uuid.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return uuid;
}

std::optional<Uuid> parse_hyphenated(std::string_view text) {
    if (text.size() != hyphenated_length) return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen_here =
            std::find(hyphen_positions.begin(), hyphen_positions.end(), i) != hyphen_positions.end();
        // Refuses both a missing hyphen and a misplaced one. As exactly four of the 36 characters
        // are hyphens, 32 are left for parse_digits.
        if (hyphen_here != (text[i] == '-')) return std::nullopt;
        if (!hyphen_here) digits.push_back(text[i]);
    }
    return parse_digits(digits);
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() == simple_length) return parse_digits(text);
    // Both braces are required, around exactly 36 characters.
    if (text.size() == hyphenated_length + 2 && text.front() == '{' && text.back() == '}') {
        return parse_hyphenated(text.substr(1, hyphenated_length));
    }
    // The prefix is matched in lower case only. Text of any other shape falls through to
    // parse_hyphenated, which refuses a wrong length.
    if (text.starts_with(urn_prefix)) return parse_hyphenated(text.substr(urn_prefix.size()));
    return parse_hyphenated(text);
}

std::string Uuid::to_string() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(hyphenated_length);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // These byte indexes match hyphen_positions: before byte 6, 12 digits and one hyphen are
        // written, so the next hyphen lands at 13.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

}  // namespace kestrion

// Depends on the bytes alone, as operator== does, so equal values hash alike.
std::size_t std::hash<kestrion::Uuid>::operator()(const kestrion::Uuid& uuid) const noexcept {
    // FNV-1a over the 16 bytes.
    std::size_t hash = 1469598103934665603ull;
    for (std::uint8_t byte : uuid.bytes) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}
