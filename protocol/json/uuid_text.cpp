/*
 * Explains why a text is not a UUID through a fixed sequence of checks: UTF-8 first, then the
 * characters inside optional braces or a URN prefix, then the number of groups and their lengths.
 * The first check that fails supplies the message, so the order decides which of several faults is
 * named.
 */
#include "protocol/json/uuid_text.hpp"

#include <array>
#include <cstddef>

#include <fmt/format.h>

#include "protocol/json/value_text.hpp"

namespace kestrion::json {
namespace {

constexpr std::string_view urn_prefix = "urn:uuid:";
constexpr std::size_t group_count = 5;
constexpr std::array<std::size_t, group_count> group_lengths{8, 4, 4, 4, 12};

bool is_hex_digit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Needs the lead byte of a multi-byte sequence in text already checked as UTF-8, so whatever is
// below 0xe0 leads two bytes.
std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    return 2;
}

}  // namespace

std::string uuid_failure_reason(std::string_view text) {
    if (!is_valid_utf8(text)) return "non-UTF8 input";

    std::string_view body = text;
    // Turns an index in body back into a place in the whole text: in `{g}` the `g` has index 0 and
    // is reported at 0 + 1 + 1 = 2.
    std::size_t offset = 0;
    bool simple = true;
    if (body.size() >= 2 && body.front() == '{' && body.back() == '}') {
        body = body.substr(1, body.size() - 2);
        offset = 1;
        simple = false;
    } else if (body.starts_with(urn_prefix)) {
        body.remove_prefix(urn_prefix.size());
        offset = urn_prefix.size();
        simple = false;
    }

    std::size_t hyphens = 0;
    std::array<std::size_t, group_count - 1> hyphen_at{};
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto byte = static_cast<unsigned char>(body[i]);
        if (byte >= 0x80) {
            return fmt::format("invalid character: found `{}` at {}", body.substr(i, utf8_sequence_length(byte)),
                               i + offset + 1);
        }
        if (byte == '-') {
            // Hyphens past the fourth are counted but not stored; the group count check returns
            // before hyphen_at is read.
            if (hyphens < hyphen_at.size()) hyphen_at[hyphens] = i;
            ++hyphens;
        } else if (!is_hex_digit(byte)) {
            return fmt::format("invalid character: found `{}` at {}", body[i], i + offset + 1);
        }
    }

    // An empty text ends here as "found 0"; braces or a prefix without hyphens give a group count
    // of 1 instead.
    if (hyphens == 0 && simple) return fmt::format("invalid length: found {}", text.size());
    if (hyphens != group_count - 1) return fmt::format("invalid group count: expected 5, found {}", hyphens + 1);
    std::size_t group_start = 0;
    for (std::size_t group = 0; group < group_count; ++group) {
        const std::size_t group_end = group < hyphen_at.size() ? hyphen_at[group] : body.size();
        const std::size_t length = group_end - group_start;
        if (length != group_lengths[group]) {
            return fmt::format("invalid group length in group {}: expected {}, found {}", group,
                               group_lengths[group], length);
        }
        group_start = group_end + 1;
    }
    // Left for texts whose five groups all have the right length and hold only hexadecimal digits.
    return "failed to parse a UUID";
}

}  // namespace kestrion::json
