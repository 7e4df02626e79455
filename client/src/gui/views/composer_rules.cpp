/*
 * Sizes a draft in bytes after trimming, and from that one number decides whether it may be sent,
 * what the counter reads and which colour the counter wears.
 */
#include "gui/views/composer_rules.hpp"

#include "gui/text/unicode_text.hpp"

namespace kestrion::gui {

std::size_t trimmed_length(std::string_view draft) { return trim_white_space(draft).size(); }

// Both ends are included: 1 and 8192 bytes pass, 0 and 8193 do not, so a draft of nothing but
// white space is refused.
bool send_allowed(std::size_t trimmed_bytes) { return trimmed_bytes >= 1 && trimmed_bytes <= message_byte_limit; }

std::string byte_counter_text(std::size_t trimmed_bytes) {
    return std::to_string(trimmed_bytes) + " / " + std::to_string(message_byte_limit) + " bytes";
}

Rgb byte_counter_colour(std::size_t trimmed_bytes) {
    return trimmed_bytes > message_byte_limit ? colour::warning : colour::muted_text;
}

}  // namespace kestrion::gui
