#pragma once
// Command-line arguments are operating-system strings: bytes that need not be valid UTF-8.

#include <string>
#include <string_view>

namespace kestrion::cli {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD, for messages that quote a value.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kestrion::cli
