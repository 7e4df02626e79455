#pragma once

#include <exception>
#include <string>

namespace kestrion::app {

// "Error: <message>", then for wrapped errors an empty line, "Caused by:" and the causes;
// ends with a line feed.
std::string format_error_report(const std::exception& error);

}  // namespace kestrion::app
