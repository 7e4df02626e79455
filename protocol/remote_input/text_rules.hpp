#pragma once
// The two text rules the remote-input names follow: only the 26 ASCII capitals fold to small letters
// (other characters compare as they are), and trimming removes Unicode white space at both ends.

#include <string>
#include <string_view>

namespace kestrion::remote_input {

std::string fold_ascii_capitals(std::string_view text);

// Strips every code point with the Unicode White_Space property from both ends of UTF-8 text. A byte
// sequence that is not valid UTF-8 is never white space, so trimming stops there.
std::string_view trim_white_space(std::string_view text);

}  // namespace kestrion::remote_input
