/*
 * Build cost is kept as a debt that falls as time passes, never below zero, so idle time earns no
 * credit; only debt beyond the allowance delays the next start.
 */
#include "gui/shell/build_budget.hpp"

#include <algorithm>

namespace kestrion::gui {

BuildBudget::Clock::duration BuildBudget::owed(Clock::time_point now) const {
    const auto paid = std::chrono::duration_cast<Clock::duration>((now - settled_) * share_);
    return std::max(owed_ - paid, Clock::duration::zero());
}

void BuildBudget::spent(Clock::duration cost, Clock::time_point now) {
    owed_ = owed(now) + cost;
    settled_ = now;
}

BuildBudget::Clock::time_point BuildBudget::next_start(Clock::time_point now) const {
    const auto over = owed(now) - allowance_;
    if (over <= Clock::duration::zero()) return now;
    // With 1.5 s owed, 1 s allowed and a share of 0.1, the wait is 0.5 / 0.1 = 5 s.
    return now + std::chrono::duration_cast<Clock::duration>(over / share_);
}

}  // namespace kestrion::gui
