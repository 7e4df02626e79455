#pragma once
// The one error type of the program: a message, plus the chain of lower-level errors it wraps.
// Causes are carried as nested exceptions, so any std::exception can be a cause.

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrion {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Throws Error(message) with the exception being handled as its cause. Call only inside a catch block.
[[noreturn]] void throw_with_context(const std::string& message);

// Runs `body`; any exception it throws is rethrown wrapped in Error(message).
template <typename Body>
decltype(auto) with_context(const std::string& message, Body&& body) {
    try {
        return body();
    } catch (...) {
        throw_with_context(message);
    }
}

// The messages of an error and of every cause, outermost first.
std::vector<std::string> error_chain(const std::exception& error);

// The outermost of `error` and its causes that is a `Cause`, or null.
template <typename Cause>
const Cause* find_cause(const std::exception& error) {
    if (const auto* found = dynamic_cast<const Cause*>(&error)) return found;
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        return find_cause<Cause>(cause);
    } catch (...) {
    }
    return nullptr;
}

}  // namespace kestrion
