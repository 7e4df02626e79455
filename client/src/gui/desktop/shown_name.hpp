#pragma once
// Names the server chose (of servers, channels and people) as the views draw them. A name may be of
// any length: drawn whole, a name of millions of characters would be laid out every frame and slow
// the whole window, so what is drawn is its start.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrion::gui {

// The most characters of a name that are drawn: more than any window is wide.
inline constexpr std::size_t longest_shown_name_chars = 200;

// The name on one line, cut after `longest_shown_name_chars` characters on a character boundary with
// "…". Looks at no more than a few bytes per shown character, however long the name.
std::string shown_name(std::string_view name);

// Whether `shown_name` shows every character of the name: nothing is cut, though blanks may be folded.
bool is_shown_whole(std::string_view name);

}  // namespace kestrion::gui
