/*
 * Wraps the exception in flight inside a new Error, and later flattens such nesting into a list of
 * messages.
 */
#include "protocol/core/error.hpp"

namespace kestrion {

void throw_with_context(const std::string& message) {
    std::throw_with_nested(Error(message));
}

namespace {

void collect(const std::exception& error, std::vector<std::string>& chain) {
    // Adds the outer message before descending, which gives the outermost-first order. The
    // recursion ends at an exception with nothing nested, or at a cause that is not a
    // std::exception, which has no message to read.
    chain.emplace_back(error.what());
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        collect(cause, chain);
    } catch (...) {
        chain.emplace_back("unknown error");
    }
}

}  // namespace

std::vector<std::string> error_chain(const std::exception& error) {
    std::vector<std::string> chain;
    collect(error, chain);
    return chain;
}

}  // namespace kestrion
