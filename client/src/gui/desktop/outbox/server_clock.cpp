/*
 * Keeps one offset between the steady clock and the server's stamps: saw_stamp sets it and
 * afterwards only lowers it, and at adds it to a steady instant.
 */
#include "gui/desktop/outbox/server_clock.hpp"

namespace kestrion::gui {
namespace {

std::int64_t milliseconds_of(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

}  // namespace

void ServerClock::saw_stamp(std::int64_t stamp_seconds, std::chrono::steady_clock::time_point answered) {
    // Stamp 100 answered at steady 40250 ms gives 59750, so steady 41250 ms reads as 101 s.
    const std::int64_t offset = stamp_seconds * 1000 - milliseconds_of(answered);
    if (!offset_ms_ || offset < *offset_ms_) offset_ms_ = offset;
}

std::optional<std::int64_t> ServerClock::at(std::chrono::steady_clock::time_point at) const {
    if (!offset_ms_) return std::nullopt;
    // A sum of -1500 ms gives -2 s, where plain division would truncate to -1.
    const std::int64_t server_ms = milliseconds_of(at) + *offset_ms_;
    // Rounded down also before 1970.
    return server_ms >= 0 ? server_ms / 1000 : -((-server_ms + 999) / 1000);
}

}  // namespace kestrion::gui
