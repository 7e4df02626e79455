/*
 * Checks the replay window against a plain model made of a set and a queue, then checks its
 * forgetting rule directly. The window remembers the latest Capacity numbers in the order they
 * were recorded, whatever their size. Number streams of different shapes are fed to both sides,
 * which must agree before each step and at the end.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>

#include "protocol/remote_input_crypto/replay_window.hpp"

namespace kestrion {
namespace {

// The window against the obvious model (a set plus a queue), over streams that stress the table:
// rising numbers, numbers that collide modulo the table size, and random ones.
template <std::size_t Capacity>
void check_against_model(const std::vector<std::uint64_t>& stream) {
    ReplayWindow<Capacity> window;
    std::set<std::uint64_t> members;
    std::deque<std::uint64_t> order;
    for (std::uint64_t sequence : stream) {
        ASSERT_EQ(window.contains(sequence), members.contains(sequence)) << "sequence " << sequence;
        // Numbers still remembered are not recorded a second time, so a repeat does not renew its
        // place in the queue.
        if (members.contains(sequence)) continue;
        window.record(sequence);
        members.insert(sequence);
        order.push_back(sequence);
        if (order.size() > Capacity) {
            members.erase(order.front());
            order.pop_front();
        }
        ASSERT_EQ(window.size(), order.size());
    }
    // A last pass over the stream also asks about the forgotten numbers, which must be reported as
    // absent.
    for (std::uint64_t probe : stream) ASSERT_EQ(window.contains(probe), members.contains(probe)) << probe;
}

TEST(ReplayWindow, MatchesTheModel) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> rising, strided, scattered, small_range;
    for (std::uint64_t i = 0; i < 20000; ++i) {
        rising.push_back(i);
        strided.push_back(i * 4096);
        scattered.push_back(random());
        small_range.push_back(random() % 3000);
    }
    check_against_model<2048>(rising);
    check_against_model<2048>(strided);
    check_against_model<2048>(scattered);
    check_against_model<2048>(small_range);
    // There are at most 3000 distinct numbers, so a window of 8192 forgets nothing, whereas 2048
    // keeps dropping numbers that later return.
    check_against_model<8192>(small_range);
    check_against_model<3>(small_range);
    // With room for one number, 6 pushes out 5, so the next 5 counts as new. The largest value and
    // 0 are included because a table could confuse them with an empty slot.
    check_against_model<1>({5, 5, 6, 5, 6, UINT64_MAX, UINT64_MAX, 0});
}

TEST(ReplayWindow, ForgetsByAcceptanceCountNotDistance) {
    ReplayWindow<2048> window;
    window.record(1'000'000);
    // These 2047 numbers and the first one fill the window exactly.
    for (std::uint64_t i = 0; i < 2047; ++i) window.record(i);
    EXPECT_TRUE(window.contains(1'000'000));
    window.record(5'000'000);
    EXPECT_FALSE(window.contains(1'000'000));
    // 0 is nearly as far from 5,000,000 as a number can be, yet it stays because it was recorded
    // after 1,000,000.
    EXPECT_TRUE(window.contains(0));
    EXPECT_FALSE(window.contains(UINT64_MAX));
}

}  // namespace
}  // namespace kestrion
