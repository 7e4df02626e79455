/*
 * Keeps repairs in a map by rising id and hands out those that are due, marking each as asked. The
 * caller must answer every id from take_due with failed, which sets a new due time, or finish,
 * which drops it; otherwise it is not handed out again. The status line is built from entries with
 * a failure.
 */
#include "gui/desktop/repairs.hpp"

#include <algorithm>

namespace kestrion::gui {

std::chrono::seconds repair_pause(std::size_t failures) {
    std::chrono::seconds pause = first_repair_pause;
    // Failures 1 to 5 give 1, 2, 4, 8 and 16 seconds; stopping at the longest pause keeps a large
    // count from overflowing.
    for (std::size_t more = 1; more < failures && pause < longest_repair_pause; ++more) pause *= 2;
    return std::min(pause, longest_repair_pause);
}

RepairId RepairSchedule::add(std::string what, TimePoint now) {
    const RepairId id = next_id_++;
    repairs_.emplace(id, Entry{std::move(what), now});
    return id;
}

std::vector<RepairId> RepairSchedule::take_due(TimePoint now) {
    std::vector<RepairId> due;
    for (auto& [id, entry] : repairs_) {
        if (entry.asked || entry.due > now) continue;
        entry.asked = true;
        due.push_back(id);
    }
    return due;
}

void RepairSchedule::failed(RepairId id, TimePoint now) {
    const auto found = repairs_.find(id);
    // An answer for a repair already finished changes nothing.
    if (found == repairs_.end()) return;
    Entry& entry = found->second;
    entry.asked = false;
    ++entry.failures;
    entry.due = now + repair_pause(entry.failures);
}

void RepairSchedule::finish(RepairId id) { repairs_.erase(id); }

std::optional<RepairSchedule::TimePoint> RepairSchedule::next_due() const {
    std::optional<TimePoint> earliest;
    for (const auto& [id, entry] : repairs_) {
        // An attempt on its way has no due time that counts until it fails.
        if (entry.asked) continue;
        if (!earliest || entry.due < *earliest) earliest = entry.due;
    }
    return earliest;
}

std::vector<std::string> RepairSchedule::failing() const {
    std::vector<std::string> whats;
    for (const auto& [id, entry] : repairs_) {
        // Two repairs with the same text are named once.
        if (entry.failures > 0 && std::find(whats.begin(), whats.end(), entry.what) == whats.end()) {
            whats.push_back(entry.what);
        }
    }
    return whats;
}

std::optional<std::string> repair_status_line(const RepairSchedule& schedule) {
    const std::vector<std::string> whats = schedule.failing();
    if (whats.empty()) return std::nullopt;
    std::string line = "Asking the server again: ";
    for (std::size_t i = 0; i < whats.size(); ++i) line += (i == 0 ? "" : ", ") + whats[i];
    return line;
}

}  // namespace kestrion::gui
