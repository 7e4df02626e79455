#pragma once
// The pause before a long poll of the open channel: none while polls succeed, then 1 s after one
// failure, doubling up to 10 s.

#include <chrono>

namespace kestrion::gui {

std::chrono::milliseconds long_poll_pause(unsigned consecutive_failures);

}  // namespace kestrion::gui
