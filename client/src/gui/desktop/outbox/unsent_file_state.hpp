#pragma once
// What the frame thread knows of the files of unsent messages (unsent_keeping.cpp): which version of the
// outbox they hold, which one was last handed to be written, what was taken over from desktops that
// ended, and a failed save's pause before it goes again.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gui/desktop/outbox/unsent_file_keeper.hpp"

namespace kestrion::gui {

struct UnsentFileState {
    std::unique_ptr<UnsentFileKeeper> keeper;
    // Set by the first look at the files, which takes over what the last session left.
    bool restored = false;
    // The last take-over whose records are in the outbox.
    std::uint64_t taken_through = 0;
    // Why rows read from the files are not yet kept by this desktop or their files taken over.
    std::optional<std::string> unkept;
    std::uint64_t asked_version = 0;
    // The version on disk; none while a failure says the disk lacks what was last written.
    std::optional<std::uint64_t> saved_version = 0;
    // The last save's failure while no save has gone well since, and the version it failed for while
    // it waits to go again.
    std::optional<std::string> failure;
    std::optional<std::uint64_t> failed_version;
    std::chrono::steady_clock::time_point retry_at{};
    std::chrono::milliseconds retry_pause = std::chrono::seconds(1);
};

}  // namespace kestrion::gui
