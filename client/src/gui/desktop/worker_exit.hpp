#pragma once
// The exit check of a worker, made once per frame without waiting.

#include "gui/desktop/process_spawner.hpp"

namespace kestrion::gui {

// True once the child has ended (it is reaped then); a child whose check fails counts as running and
// is asked again on a later frame.
bool has_exited(ChildHandle& child) noexcept;

}  // namespace kestrion::gui
