#pragma once
// Ending a worker for good. Every failure is ignored: a worker that has ended already, or cannot be
// killed, must not keep the desktop from going on.

#include <chrono>

#include "gui/desktop/process_spawner.hpp"

namespace kestrion::gui {

// SIGKILL, then wait for it.
void kill_worker(ChildHandle& child) noexcept;

// SIGTERM with `grace` to end on its own (and release what it holds), then SIGKILL. False when it
// ended by a kill (this one or another's), so that it may have released nothing.
bool terminate_worker(ChildHandle& child, std::chrono::milliseconds grace) noexcept;

// Waits up to `grace` for a worker whose input has been closed to finish, then SIGKILL.
void let_worker_finish(ChildHandle& child, std::chrono::milliseconds grace) noexcept;

}  // namespace kestrion::gui
