/*
 * Joins message, line and column into the base class's text before `message` is moved into its
 * member.
 */
#include "protocol/json/read_error.hpp"

#include <fmt/format.h>

namespace kestrion::json {

ReadError::ReadError(std::string message, std::size_t line, std::size_t column)
    : Error(fmt::format("{} at line {} column {}", message, line, column)),
      message_(std::move(message)),
      line_(line),
      column_(column) {}

}  // namespace kestrion::json
