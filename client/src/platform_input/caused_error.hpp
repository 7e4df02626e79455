#pragma once
// Errors whose cause is a text from a lower layer (the loader, the X server, the system).

#include <string>

#include "protocol/core/error.hpp"

namespace kestrion::platform_input {

[[noreturn]] inline void throw_caused_by(const std::string& message, const std::string& cause) {
    try {
        throw Error(cause);
    } catch (...) {
        throw_with_context(message);
    }
}

}  // namespace kestrion::platform_input
