#pragma once
// The composer's limits: a message holds at most 8192 bytes of UTF-8 once white space is trimmed from
// both ends.

#include <cstddef>
#include <string>
#include <string_view>

#include "gui/views/view_colours.hpp"

namespace kestrion::gui {

inline constexpr std::size_t message_byte_limit = 8192;

std::size_t trimmed_length(std::string_view draft);

bool send_allowed(std::size_t trimmed_bytes);

// "{} / 8192 bytes", and its colour: warning once over the limit.
std::string byte_counter_text(std::size_t trimmed_bytes);
Rgb byte_counter_colour(std::size_t trimmed_bytes);

}  // namespace kestrion::gui
