// How the floating windows share their room as tiles: plain arithmetic on boxes, for the rooms the
// three window sizes leave them and the windows' own sizes, in every order they can be in.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "gui/views/window_tiles.hpp"

// A namespace of its own: the unit tests of this folder are compiled together.
namespace kestrion::gui::tiles_test {

constexpr float gap = 16;
constexpr float title = 32;
// The toolkit keeps whole points; an even share may differ by one.
constexpr float rounding = 1;

struct Named {
    const char* name;
    TiledWindow window;
};

// The windows' own sizes as the desktop draws them.
const Named settings{"Server settings", {460, 447, title}};
const Named members{"Members", {433, 85, title}};
const Named remote{"Remote control", {440, 392, title}};
const Named voice{"Voice channel", {382, 215, title}};
const Named sharing{"Screen sharing", {336, 202, title}};
const Named add_server{"Add a server", {300, 170, title}};
const Named long_members{"Members, a long list", {433, 900, title}};

std::string box_text(const Box& box) {
    return "(" + std::to_string(box.x) + ", " + std::to_string(box.y) + ", " + std::to_string(box.width) + " x " +
           std::to_string(box.height) + ")";
}

bool cross(const Box& a, const Box& b) {
    return std::min(a.right(), b.right()) > std::max(a.x, b.x) && std::min(a.bottom(), b.bottom()) > std::max(a.y, b.y);
}

bool within(const Box& inner, const Box& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
}

void expect_sound_tiling(const std::vector<Named>& windows, const Box& room) {
    std::vector<TiledWindow> sizes;
    std::string order;
    for (const Named& named : windows) {
        sizes.push_back({std::min(named.window.width, room.width), std::min(named.window.height, room.height), title});
        order += std::string(named.name) + "; ";
    }
    SCOPED_TRACE(order);
    const Tiling tiling = tile_windows(sizes, room, gap);
    ASSERT_EQ(tiling.boxes.size(), windows.size());
    ASSERT_EQ(tiling.folded.size(), windows.size());
    float least_total = tile_gap * static_cast<float>(windows.size() - 1);
    for (const TiledWindow& window : sizes) least_total += std::min(window.height, shortest_tile);
    const auto unfolded = std::count(tiling.folded.begin(), tiling.folded.end(), false);
    for (std::size_t index = 0; index < windows.size(); ++index) {
        const Box& box = tiling.boxes[index];
        const TiledWindow& own = sizes[index];
        const std::string name = windows[index].name;
        EXPECT_TRUE(within(box, room)) << name << " " << box_text(box) << " outside " << box_text(room);
        EXPECT_FLOAT_EQ(box.width, own.width) << name;
        if (tiling.folded[index]) {
            // Its title bar, with the close cross at its end, and nothing more.
            EXPECT_FLOAT_EQ(box.height, title) << name;
            EXPECT_LT(room.height, least_total) << name << " folded where every window has room for a few rows";
        } else {
            // Its title bar and a few rows, or all of it; alone beside folded ones, what they leave.
            const float least = unfolded == 1 ? std::min(own.height, room.height - least_total + shortest_tile)
                                              : std::min(own.height, shortest_tile);
            EXPECT_GE(box.height + rounding, least) << name << " " << box_text(box);
            EXPECT_LE(box.height, own.height) << name;
        }
        for (std::size_t later = index + 1; later < windows.size(); ++later) {
            const Box& other = tiling.boxes[later];
            EXPECT_FALSE(cross(box, other))
                << name << " " << box_text(box) << " and " << windows[later].name << " " << box_text(other);
            // The order kept: down a column, then in the columns to the right.
            EXPECT_TRUE((other.x == box.x && other.y > box.y) || other.x > box.x)
                << windows[later].name << " " << box_text(other) << " before " << name << " " << box_text(box);
            // In one column a window cut short gets no less than any other there.
            if (other.x != box.x || tiling.folded[index] || tiling.folded[later]) continue;
            if (box.height < own.height) {
                EXPECT_GE(box.height + rounding, other.height) << name << " starved";
            }
            if (other.height < sizes[later].height) {
                EXPECT_GE(other.height + rounding, box.height) << windows[later].name << " starved";
            }
        }
    }
    // The window opened or brought forward last is never folded.
    EXPECT_FALSE(tiling.folded.back());
}

TEST(WindowTiles, NoneOverAnotherEachWithItsTitleBarAndAFewRowsInEveryOrder) {
    // The windows' rooms at 1040 x 700, 760 x 480 and 1600 x 1000, on a channel (above the composer)
    // and below a page's content, and at 760 x 480 below a status line of two rows and the banner of
    // a share.
    const Box rooms[] = {{286, 101, 754, 491}, {286, 207, 754, 493}, {286, 140, 474, 232},
                         {286, 222, 474, 258}, {286, 101, 1314, 791}, {286, 170, 474, 202}};
    const std::vector<std::vector<Named>> sets = {
        {settings, members},
        {settings, members, remote},
        {settings, long_members, remote},
        {voice, sharing},
        {voice, sharing, settings, members, remote},
        {voice, sharing, settings, members, remote, add_server},
    };
    for (const Box& room : rooms) {
        SCOPED_TRACE("room " + box_text(room));
        for (std::vector<Named> set : sets) {
            std::vector<std::size_t> order(set.size());
            std::iota(order.begin(), order.end(), 0);
            do {
                std::vector<Named> ordered;
                for (const std::size_t index : order) ordered.push_back(set[index]);
                expect_sound_tiling(ordered, room);
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
}

TEST(WindowTiles, TheRoomGoesToTheWindowsThatNeedIt) {
    struct Case {
        const char* name;
        std::vector<TiledWindow> windows;
        Box room;
        std::vector<Box> boxes;
        std::vector<bool> folded;
    };
    const Case cases[] = {
        {"Server settings, Members and Remote control at 1040 x 700: Members whole, the others half of the rest",
         {settings.window, members.window, remote.window}, {286, 101, 754, 491},
         {{302, 101, 460, 195}, {302, 304, 433, 85}, {302, 397, 440, 195}}, {false, false, false}},
        {"every window whole where the column has room for all, from the room's top",
         {members.window, voice.window}, {286, 101, 754, 491}, {{302, 101, 433, 85}, {302, 194, 382, 215}},
         {false, false}},
        {"at 760 x 480 the oldest folds, the others share the rest",
         {settings.window, members.window, remote.window}, {286, 140, 474, 232},
         {{300, 140, 460, title}, {300, 180, 433, 85}, {300, 273, 440, 99}}, {true, false, false}},
        {"in a room for no more than one, only the newest unfolds, below the title bars of the others",
         {settings.window, members.window, remote.window}, {286, 101, 474, 120},
         {{300, 101, 460, title}, {300, 133, 433, title}, {300, 165, 440, 56}},
         {true, true, false}},
        {"side by side where the room is wide enough, in the columns that cut the least",
         {voice.window, sharing.window, add_server.window}, {286, 140, 754, 300},
         {{302, 140, 382, 215}, {700, 140, 336, 146}, {700, 294, 300, 146}}, {false, false, false}},
    };
    for (const Case& c : cases) {
        const Tiling tiling = tile_windows(c.windows, c.room, gap);
        EXPECT_EQ(tiling.boxes, c.boxes) << c.name;
        EXPECT_EQ(tiling.folded, c.folded) << c.name;
    }
}

}  // namespace kestrion::gui::tiles_test
