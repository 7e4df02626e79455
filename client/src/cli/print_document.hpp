#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrion::cli {

// Writes a command's result: the value tree with two-space indentation and one final line feed.
// Throws when standard output cannot be written (for example a closed pipe).
void print_document(const nlohmann::json& document);

// Writes one line (a line feed is added) and flushes it: the watch commands' output.
void print_line(std::string_view line);

}  // namespace kestrion::cli
