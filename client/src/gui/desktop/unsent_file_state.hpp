#pragma once
// What the frame thread knows of the file of unsent messages (unsent_keeping.cpp): which version of the
// outbox it holds, which one was last handed to be written, and a failed save's pause before it goes again.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gui/desktop/unsent_file_keeper.hpp"

namespace kestrion::gui {

struct UnsentFileState {
    std::unique_ptr<UnsentFileKeeper> keeper;
    // Set once the last session's records are taken over: no save goes before.
    bool restored = false;
    std::uint64_t asked_version = 0;
    std::uint64_t saved_version = 0;
    // The last save's failure while no save has gone well since, and the version it failed for while
    // it waits to go again.
    std::optional<std::string> failure;
    std::optional<std::uint64_t> failed_version;
    std::chrono::steady_clock::time_point retry_at{};
    std::chrono::milliseconds retry_pause = std::chrono::seconds(1);
};

}  // namespace kestrion::gui
