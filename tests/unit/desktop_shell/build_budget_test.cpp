// The share of a core the atlas's builds may take, with the builds' costs and the time given by the test.
#include "gui/shell/build_budget.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;
using BudgetClock = BuildBudget::Clock;

TEST(BuildBudget, BuildsWaitAsLongAsTheyCostBeyondTheAllowance) {
    struct Case {
        const char* what;
        BudgetClock::duration spent;              // by one build ending at the start
        BudgetClock::duration later;              // when the next is asked for
        BudgetClock::duration wait;               // until it may start
    };
    const Case cases[] = {
        {"nothing spent", 0ms, 0ms, 0ms},
        {"within the allowance", 900ms, 0ms, 0ms},
        {"exactly the allowance", 1000ms, 0ms, 0ms},
        {"half a second beyond it waits ten times that", 1500ms, 0ms, 5000ms},
        {"asked later, waits the rest", 1500ms, 2000ms, 3000ms},
        {"asked once paid back", 1500ms, 6000ms, 0ms},
    };
    for (const auto& c : cases) {
        BuildBudget budget;
        const BudgetClock::time_point start{10s};
        budget.spent(c.spent, start);
        const auto asked = start + c.later;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(budget.next_start(asked) - asked);
        EXPECT_EQ(wait, std::chrono::duration_cast<std::chrono::milliseconds>(c.wait)) << c.what;
    }
}

// Builds started as soon as the budget lets them, each costing more than a second, for ten minutes:
// together at most a tenth of the time, with the allowance and the last build on top.
TEST(BuildBudget, AStreamWithoutEndTakesATenthOfACore) {
    constexpr auto cost = 1300ms;
    constexpr auto minutes = 10min;
    BuildBudget budget;
    const BudgetClock::time_point start{};
    BudgetClock::time_point now = start;
    BudgetClock::duration spent{};
    while (now < start + minutes) {
        now = std::max(now, budget.next_start(now));
        now += cost;   // the build runs, its thread busy all along
        budget.spent(cost, now);
        spent += cost;
    }
    const auto bound = (now - start) * BuildBudget::share + BuildBudget::allowance + cost;
    EXPECT_LE(spent, bound);
    EXPECT_GE(spent, (now - start) * BuildBudget::share - cost) << "and no less: the builds go on";
}

}  // namespace
}  // namespace kestrion::gui
