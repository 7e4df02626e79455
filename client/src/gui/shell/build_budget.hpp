#pragma once
// How much of a core the font atlas's builds may take. A build of every style costs from a tenth of a
// second to more than one, and text from others can bring new characters without end (a hundred a
// second kept a core half busy): after an allowance, which the start and the first channels spend, the
// builds together take at most `share` of a core over time, the wait before the next growing with what
// the last ones cost. Time is the caller's, so the rule is tested without builds.

#include <chrono>

namespace kestrion::gui {

class BuildBudget {
public:
    using Clock = std::chrono::steady_clock;

    // At most a tenth of a core, after about the cost of the first atlas and a channel's characters.
    static constexpr double share = 0.1;
    static constexpr std::chrono::milliseconds allowance{1000};

    // A larger `allowance_to_spend` leaves the builds free for longer (tests of what spaces them besides).
    explicit BuildBudget(Clock::duration allowance_to_spend = allowance, double share_of_a_core = share)
        : allowance_(allowance_to_spend), share_(share_of_a_core) {}

    // A build that took `cost` of its thread's time ended at `now`.
    void spent(Clock::duration cost, Clock::time_point now);
    // The earliest moment the next build may start; `now` or earlier when it may start at once.
    Clock::time_point next_start(Clock::time_point now) const;

private:
    // Build time not yet paid back by idle time, as of `settled_`: it falls by `share_` of the time passed.
    Clock::duration owed(Clock::time_point now) const;

    Clock::duration allowance_;
    double share_;
    Clock::duration owed_{};
    Clock::time_point settled_{};
};

}  // namespace kestrion::gui
