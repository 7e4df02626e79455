// The conversation page's row offsets and its scrolling rules, without drawing: running sums against
// a plain sum, and where the view goes when pages arrive, rows are measured or a search is typed.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "gui/views/conversation_layout.hpp"
#include "gui/views/row_offsets.hpp"

namespace kestrion::gui {
namespace {

// Reference for the offset of a row: the sum of the heights before it. `row` may equal the size,
// which gives the total, but must not pass it. The start value 0.0 keeps the sum in double.
double plain_offset(const std::vector<double>& heights, std::size_t row) {
    return std::accumulate(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(row), 0.0);
}

// Reference for the row under `y`: the first whose bottom edge lies strictly below it. With
// heights 20, 20, 20, y = 20 fails 20 < 20 and passes 20 < 40, giving row 1. A negative `y` gives
// row 0, and one at or past the total the last row. The list must not be empty, since size() - 1
// would wrap.
std::size_t plain_row_at(const std::vector<double>& heights, double y) {
    double below = 0;
    for (std::size_t row = 0; row < heights.size(); ++row) {
        below += heights[row];
        if (y < below) return row;
    }
    return heights.size() - 1;
}

// Makes the same 400 changes to the offsets and to a plain vector and compares both after each.
// The fixed seed repeats the same steps on every run, so a failure's step number can be
// reproduced.
TEST(RowOffsets, AgreeWithAPlainSumThroughAppendsPrependsDropsAndChanges) {
    RowOffsets offsets;
    std::vector<double> model;
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the remainder is taken. `bound` must not be zero.
        return (seed >> 8) % bound;
    };
    for (int step = 0; step < 400; ++step) {
        // Whole heights from 10 to 99: their sums are exact in a double, so a `y` that falls on a
        // row's edge is judged alike on both sides.
        const double height = 10 + next(90);
        switch (next(5)) {
            case 0: {
                const std::size_t count = 1 + next(5);
                offsets.append(count, height);
                model.insert(model.end(), count, height);
                break;
            }
            case 1: {
                const std::size_t count = 1 + next(40);
                offsets.prepend(count, height);
                model.insert(model.begin(), count, height);
                break;
            }
            case 2: {
                // Cut to the rows there are, so a drop may empty the list but never reaches past
                // its end.
                const std::size_t count = std::min<std::size_t>(next(30), model.size());
                offsets.drop_front(count);
                model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(count));
                break;
            }
            default:
                // Without rows there is none to choose, and next(0) would divide by zero.
                if (model.empty()) break;
                const std::size_t row = next(static_cast<std::uint32_t>(model.size()));
                offsets.set_height(row, height);
                model[row] = height;
        }
        ASSERT_EQ(offsets.size(), model.size());
        // Samples a few rows across the list: below seven rows the stride is 1 and the end offset
        // is included; with 20 rows it is 3 and stops at 18, so the total is checked separately
        // below.
        for (std::size_t row = 0; row <= model.size(); row += 1 + model.size() / 7)
            ASSERT_DOUBLE_EQ(offsets.offset(row), plain_offset(model, row)) << "step " << step << " row " << row;
        ASSERT_DOUBLE_EQ(offsets.total(), plain_offset(model, model.size()));
        if (model.empty()) continue;
        // Above the first row, at its start, inside the list, exactly on the start of the middle
        // row, at the end, and past it, where the last row is expected.
        for (const double y : {-5.0, 0.0, offsets.total() / 3, offsets.offset(model.size() / 2), offsets.total(),
                               offsets.total() + 100}) {
            ASSERT_EQ(offsets.row_at(y), plain_row_at(model, y)) << "step " << step << " y " << y;
        }
    }
}

TEST(RowOffsets, ARowStartsExactlyAtItsOffset) {
    RowOffsets offsets;
    offsets.assign(3, 20);
    EXPECT_EQ(offsets.row_at(19.9), 0u);
    EXPECT_EQ(offsets.row_at(20), 1u);
    EXPECT_EQ(offsets.row_at(59.9), 2u);
}

// A list of numbered messages as the page gives it to the layout.
struct List {
    std::vector<int> numbers;
    std::set<int> matching;
    std::uint64_t version = 0;   // raised by the changes that say so, as the desktop does

    // Spreads the number over the last four bytes, highest first, so that different numbers get
    // different ids: 1004 ends in the bytes 3 and 236.
    static Uuid id_of(int number) {
        Uuid uuid;
        uuid.bytes[12] = static_cast<std::uint8_t>(number >> 24);
        uuid.bytes[13] = static_cast<std::uint8_t>(number >> 16);
        uuid.bytes[14] = static_cast<std::uint8_t>(number >> 8);
        uuid.bytes[15] = static_cast<std::uint8_t>(number);
        return uuid;
    }
    // The size is taken now, but the callbacks read this list when they are called. Ask for a new
    // access after each change, and keep the list alive and in place while one is in use.
    ListAccess access() const {
        return {numbers.size(), [this](std::size_t index) { return id_of(numbers[index]); },
                [this](std::size_t index) { return matching.contains(numbers[index]); }, version};
    }
    void add_older(int count) {
        // Read before the loop, as each insertion changes the front. Going down from it keeps the
        // numbers ascending: two older than 1000 give 998, 999, 1000. The list must not be empty.
        const int oldest = numbers.front();
        for (int n = 1; n <= count; ++n) numbers.insert(numbers.begin(), oldest - n);
    }
    void add_newer(int count) {
        const int newest = numbers.back();
        for (int n = 1; n <= count; ++n) numbers.push_back(newest + n);
    }
    void drop_oldest(int count) { numbers.erase(numbers.begin(), numbers.begin() + count); }
};

constexpr double row_height = 50;
constexpr double view_height = 300;

// 40 messages, each measured at 50 points, the view anchored with its top at `scroll`.
struct Scrolled {
    explicit Scrolled(double scroll) : scroll(scroll) {
        list.numbers.resize(40);
        std::iota(list.numbers.begin(), list.numbers.end(), 1000);
        // The order counts: following the list creates the rows, measuring gives them their
        // heights, and only then is the anchor taken from the final offsets. At scroll 210 it is
        // row 4, which starts at 200, with 10 points of it above the view.
        layout.follow(list.access(), "");
        for (std::size_t row = 0; row < layout.rows(); ++row) layout.measured(row, row_height);
        layout.anchor_at(layout.view_top(scroll, view_height, false), list.access());
    }
    // Asks with the scroll position of the start, as if the user had not scrolled since, so a
    // different answer is the layout's own correction.
    double top() const { return layout.view_top(scroll, view_height, false); }

    double scroll;
    List list;
    ConversationLayout layout;
};

TEST(ConversationLayout, AnOlderPageKeepsTheRowsInViewWhereTheyWere) {
    Scrolled page(210);
    page.list.add_older(25);
    page.layout.follow(page.list.access(), "");
    EXPECT_EQ(page.layout.rows(), 65u);
    EXPECT_DOUBLE_EQ(page.top(), 210 + 25 * row_height) << "new rows are estimated at the measured mean";
    EXPECT_EQ(page.layout.offsets().row_at(page.top()), 25u + 4u);
}

TEST(ConversationLayout, MeasuringRowsAboveTheViewMovesTheViewWithThem) {
    Scrolled page(210);
    // Rows 1 and 3 lie above the anchor row 4, so their changes add up: 210 + 30 - 10 = 230.
    page.layout.measured(1, row_height + 30);
    page.layout.measured(3, row_height - 10);
    EXPECT_DOUBLE_EQ(page.top(), 230);
    page.layout.measured(6, row_height + 100);   // below the anchor: the view stays
    EXPECT_DOUBLE_EQ(page.top(), 230);
}

TEST(ConversationLayout, NewMessagesMoveTheViewOnlyWhileItFollowsTheEnd) {
    Scrolled page(210);
    page.list.add_newer(3);
    page.layout.follow(page.list.access(), "");
    EXPECT_EQ(page.layout.rows(), 43u);
    EXPECT_DOUBLE_EQ(page.top(), 210);
    const double end = 43 * row_height - view_height;
    // The same longer list, now following the end: the old end position 1700 becomes 43 * 50 - 300
    // = 1850.
    EXPECT_DOUBLE_EQ(page.layout.view_top(40 * row_height - view_height, view_height, true), end);
}

// A wider window wraps the rows in fewer lines: a view that follows the newest message still ends on it,
// with no empty room left below the last row.
TEST(ConversationLayout, RowsThatShrinkKeepAViewAtTheEndOnTheEnd) {
    const double end = 40 * row_height - view_height;
    Scrolled page(end);
    page.layout.anchor_at(page.layout.view_top(end, view_height, true), page.list.access());
    // The rows shrink to 30 points, so the total falls from 2000 to 1200 and the top must come
    // back from 1700 to 900.
    for (std::size_t row = 0; row < page.layout.rows(); ++row) page.layout.measured(row, row_height - 20);
    EXPECT_DOUBLE_EQ(page.layout.view_top(end, view_height, true), page.layout.offsets().total() - view_height);
}

TEST(ConversationLayout, EveryChangeOfTheListKeepsTheViewOnTheMessageItShowed) {
    struct Case {
        const char* name;
        std::function<void(List&)> change;
    };
    const Case cases[] = {
        // Length, first and last message stay: only the version tells.
        {"a reorder in the middle moves the anchor message two rows down",
         [](List& list) { std::rotate(list.numbers.begin() + 4, list.numbers.begin() + 5, list.numbers.begin() + 7); }},
        {"the oldest dropped", [](List& list) { list.drop_oldest(3); }},
        {"the oldest dropped as newer ones arrive", [](List& list) {
             list.drop_oldest(3);
             list.add_newer(3);
         }},
        {"older and newer together", [](List& list) {
             list.add_older(2);
             list.add_newer(2);
         }},
        {"a message inserted above", [](List& list) { list.numbers.insert(list.numbers.begin() + 2, 5000); }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        Scrolled page(210);   // 10 points into message 1004
        entry.change(page.list);
        // Raised before following, as the reorder cannot be told from the list's length and ends.
        ++page.list.version;
        page.layout.follow(page.list.access(), "");
        const std::size_t row = page.layout.offsets().row_at(page.top());
        // A row is a place on the page; message_of gives the index in the list that it shows.
        EXPECT_EQ(page.list.numbers[page.layout.message_of(row)], 1004);
        EXPECT_DOUBLE_EQ(page.top() - page.layout.offsets().offset(row), 10);
    }
}

TEST(ConversationLayout, DroppingTheOldestKeepsTheHeightsOfTheOthersAndTheViewAtTheEnd) {
    const double end = 40 * row_height - view_height;
    Scrolled page(end);
    page.layout.anchor_at(page.layout.view_top(end, view_height, true), page.list.access());
    page.layout.measured(30, row_height + 40);   // message 1030
    page.list.drop_oldest(10);
    page.list.add_newer(3);
    ++page.list.version;
    page.layout.follow(page.list.access(), "");
    ASSERT_EQ(page.layout.rows(), 33u);
    // Message 1030 was row 30 and is row 20 once ten older ones are gone; its measured 90 points
    // must go with it.
    EXPECT_DOUBLE_EQ(page.layout.offsets().height(20), row_height + 40);
    EXPECT_DOUBLE_EQ(page.layout.view_top(end, view_height, true), page.layout.offsets().total() - view_height)
        << "the scroll position of the longer page is past the end now";
}

TEST(ConversationLayout, ASearchShowsTheMatchesAndKeepsTheAnchorRowWhenItMatches) {
    struct Case {
        const char* name;
        std::set<int> matching;
        std::size_t rows;
        double top;
    };
    // The anchor is message 1004 (row 4, 10 points into it).
    const Case cases[] = {
        {"anchor matches: it stays under the view's top", {1001, 1002, 1004, 1030}, 4, 210 - 2 * row_height},
        {"anchor filtered out: the scroll position stays", {1001, 1030}, 2, 210},
        {"nothing matches", {}, 0, 210},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        Scrolled page(210);
        page.list.matching = one.matching;
        // The list answers from `matching` and never sees the query. Any text that is not empty
        // turns the filter on; with an empty one, the other tests keep all rows although nothing
        // is in `matching`.
        page.layout.follow(page.list.access(), "x");
        EXPECT_EQ(page.layout.rows(), one.rows);
        if (one.rows > 0) {
            // Index 30 is message 1030, the last match in both cases that have rows.
            EXPECT_EQ(page.layout.message_of(one.rows - 1), 30u);
        }
        EXPECT_DOUBLE_EQ(page.top(), one.top);
    }
}

TEST(ConversationLayout, RowsAboveThatShrinkNeverPushTheViewAboveThePage) {
    Scrolled page(210);
    for (std::size_t row = 0; row < page.layout.rows(); ++row) page.layout.measured(row, 10);
    // The four rows above the anchor lose 40 points each, so the top moves from 210 to 50: row 4
    // now starts at 40, and the view is still 10 points into it.
    EXPECT_DOUBLE_EQ(page.top(), 210 + 4 * 10 - 4 * row_height);
    // That shift of 160 must not be applied here, where it would give -180.
    EXPECT_DOUBLE_EQ(page.layout.view_top(-20, view_height, false), -20) << "the heading above the rows stays reachable";
}

}  // namespace
}  // namespace kestrion::gui
