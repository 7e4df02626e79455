#pragma once
// Names (of servers, channels, people) and attachment file names as they are drawn. A name is a label,
// not a paragraph its author may steer: the explicit embedding, override and isolate controls
// (U+202A-202E, U+2066-2069) it holds are not honoured, or a name could turn the text drawn after it
// ("invoice" U+202E "gnp.exe" reading as "invoiceexe.png"). Names leave them out; file names show each
// as a visible mark, since there the order of the letters is what a user judges a file by. What is left
// is wrapped as an isolate of its own when it holds right-to-left letters, so it can neither turn its
// neighbours in a line nor be turned by them.

#include <string>
#include <string_view>

namespace kestrion::gui {

// The explicit controls a name does not get to use.
bool is_direction_control(char32_t code_point);

std::string without_direction_controls(std::string_view text);

// Each control replaced by its abbreviation between angle quotes, as "‹RLO›".
std::string with_direction_controls_marked(std::string_view text);

// `text` between U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE when it holds
// right-to-left letters; unchanged otherwise (the common case costs nothing).
std::string isolated(std::string_view text);

// A name ready to be drawn alone or within a line of our own words.
std::string name_as_shown(std::string_view name);
std::string file_name_as_shown(std::string_view name);

}  // namespace kestrion::gui
