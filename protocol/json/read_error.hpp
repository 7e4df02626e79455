#pragma once
// The one refusal of the JSON reader: what went wrong and where reading stopped.

#include <cstddef>
#include <string>

#include "protocol/core/error.hpp"

namespace kestrion::json {

// what() is "<message> at line <line> column <column>". Lines count from 1; the column is the number of
// bytes of that line up to the place where reading stopped (0 before the first byte of a line).
class ReadError : public Error {
public:
    ReadError(std::string message, std::size_t line, std::size_t column);

    const std::string& message() const noexcept { return message_; }
    std::size_t line() const noexcept { return line_; }
    std::size_t column() const noexcept { return column_; }

private:
    std::string message_;
    std::size_t line_;
    std::size_t column_;
};

}  // namespace kestrion::json
