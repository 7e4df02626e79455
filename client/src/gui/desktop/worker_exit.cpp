/*
 * Checks without waiting whether a child has ended and words the reason it reported.
 */
#include "gui/desktop/worker_exit.hpp"

#include <exception>

namespace kestrion::gui {

bool has_exited(ChildHandle& child) noexcept {
    try {
        // try_wait holds a value only once the child has ended.
        return child.try_wait().has_value();
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::string> stop_with_reason(ChildHandle& child, std::string_view what) {
    auto message = child.error_message();
    if (!message) return std::nullopt;
    return std::string(what) + ": " + *message;
}

}  // namespace kestrion::gui
