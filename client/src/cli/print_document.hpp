#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrion::cli {

// The text of a command's result: members and elements one per line, indented two spaces per level,
// ": " after each key, "{}" and "[]" for empty containers, strings escaped as in the compact record
// form (so text that is not UTF-8 is written as it is rather than refused), one final line feed.
std::string document_text(const nlohmann::json& document);

// Writes a command's result in one piece. Throws when standard output cannot be written (for example a
// closed pipe), so a failed write ends the run with an error report instead of passing unnoticed.
void print_document(const nlohmann::json& document);

// Writes one line (a line feed is added) and flushes it: the watch commands' output.
void print_line(std::string_view line);

}  // namespace kestrion::cli
