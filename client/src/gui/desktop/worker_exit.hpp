#pragma once
// The exit check of a worker, made once per frame without waiting, and what the user is told when a
// worker ended on its own.

#include <optional>
#include <string>
#include <string_view>

#include "gui/desktop/process_spawner.hpp"

namespace kestrion::gui {

// True once the child has ended (it is reaped then); a child whose check fails counts as running and
// is asked again on a later frame.
bool has_exited(ChildHandle& child) noexcept;

// "{what}: {message}" with the message of the error the exited worker reported, or nothing when it
// reported none.
std::optional<std::string> stop_with_reason(ChildHandle& child, std::string_view what);

}  // namespace kestrion::gui
