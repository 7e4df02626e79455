#pragma once
// What the desktop asks the server until it is done: the requests that end or repair what the server
// holds of the user (a call left, a renewal that crossed the leave dropped, a share or a remote-control
// session ended) and the re-read of the direct messages after their stream broke. Each is asked at
// once, and after every failure again with a growing pause, until it is done or the desktop closes.
// This is only the schedule; the desktop starts the attempts and judges them (repair_jobs.cpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrion::gui {

using RepairId = std::uint64_t;

// The pause after the first failed attempt, doubled after each further one up to the longest.
inline constexpr std::chrono::seconds first_repair_pause{1};
inline constexpr std::chrono::seconds longest_repair_pause{16};

// The pause before the next attempt once `failures` attempts have failed (at least one).
std::chrono::seconds repair_pause(std::size_t failures);

class RepairSchedule {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A repair whose first attempt is due at `now`. `what` says it to the user: "leaving the voice channel".
    RepairId add(std::string what, TimePoint now);
    // The repairs whose attempt is due at `now` and not on its way; each is on its way from now on.
    std::vector<RepairId> take_due(TimePoint now);
    // The attempt on its way failed: the next one is due after the pause for this many failures.
    void failed(RepairId id, TimePoint now);
    // Done, or nothing left to do: it is asked no more.
    void finish(RepairId id);

    bool holds(RepairId id) const { return repairs_.contains(id); }
    bool empty() const { return repairs_.empty(); }
    // When the earliest attempt not on its way is due.
    std::optional<TimePoint> next_due() const;
    // What is still pending after a failure, in the order the repairs were added.
    std::vector<std::string> failing() const;

private:
    struct Entry {
        std::string what;
        TimePoint due;
        std::size_t failures = 0;
        bool asked = false;
    };
    std::map<RepairId, Entry> repairs_;
    RepairId next_id_ = 1;
};

// The status line while repairs fail: "Asking the server again: leaving the voice channel"; none when
// nothing has failed.
std::optional<std::string> repair_status_line(const RepairSchedule& schedule);

}  // namespace kestrion::gui
