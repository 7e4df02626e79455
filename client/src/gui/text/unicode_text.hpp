#pragma once
// Unicode rules the views apply to names and messages from the server: white space is the Unicode
// White_Space property and case changes use the full mapping (one character may become several, as
// "ß" becomes "SS"). Bytes that are not valid UTF-8 count as U+FFFD.

#include <string>
#include <string_view>

namespace kestrion::gui {

bool is_white_space(char32_t code_point);

// White space removed at both ends.
std::string_view trim_white_space(std::string_view text);

std::string upper_case(std::string_view text);
std::string lower_case(std::string_view text);

// The badge letter of a message row: the first character of the author's name in upper case, "?" for
// an empty name. Direction controls and marks (shown_names.hpp) are no characters of a name here, and
// neither in the initials below.
std::string avatar_letter(std::string_view author);

// The first character of each of the first two words (a second word is looked for in the first 4 KiB),
// in upper case; empty for a blank name.
std::string server_initials(std::string_view name);

// A search text as typed, ready for `matches_query`: trimmed and lower-cased.
std::string prepare_query(std::string_view typed);

// Whether the lower-cased `label` contains the prepared query; every label matches an empty query.
bool matches_query(std::string_view label, std::string_view prepared_query);

}  // namespace kestrion::gui
