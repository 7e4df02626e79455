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

float least_of(const TiledWindow& window) { return std::min(window.height, std::max(shortest_tile, window.least)); }

void expect_sound_tiling(const std::vector<Named>& windows, const Box& room) {
    std::vector<TiledWindow> sizes;
    std::string order;
    for (const Named& named : windows) {
        TiledWindow size = named.window;
        size.width = std::min(size.width, room.width);
        size.height = std::min(size.height, room.height);
        sizes.push_back(size);
        order += std::string(named.name) + "; ";
    }
    SCOPED_TRACE(order);
    const Tiling tiling = tile_windows(sizes, room, gap);
    ASSERT_EQ(tiling.boxes.size(), windows.size());
    ASSERT_EQ(tiling.folded.size(), windows.size());
    const std::size_t newest = windows.size() - 1;
    // The windows of the column of `index`, and the height they take with the gaps between them.
    const auto column_of = [&](std::size_t index) {
        std::vector<std::size_t> column;
        for (std::size_t other = 0; other < windows.size(); ++other)
            if (tiling.boxes[other].x == tiling.boxes[index].x) column.push_back(other);
        return column;
    };
    const auto taken_in = [&](const std::vector<std::size_t>& column) {
        const auto [top, bottom] = std::minmax_element(column.begin(), column.end(), [&](std::size_t a, std::size_t b) {
            return tiling.boxes[a].y < tiling.boxes[b].y;
        });
        return tiling.boxes[*bottom].bottom() - tiling.boxes[*top].y;
    };
    for (std::size_t index = 0; index < windows.size(); ++index) {
        const Box& box = tiling.boxes[index];
        const TiledWindow& own = sizes[index];
        const std::string name = windows[index].name;
        EXPECT_TRUE(within(box, room)) << name << " " << box_text(box) << " outside " << box_text(room);
        EXPECT_LE(box.width, own.width) << name;
        EXPECT_GE(box.width, own.narrowest > 0 ? std::min(own.narrowest, own.width) : own.width) << name;
        const std::vector<std::size_t> column = column_of(index);
        if (tiling.folded[index]) {
            // Its title bar, with the close cross at its end, and nothing more: only where its column
            // has no room for a few rows of it.
            EXPECT_FLOAT_EQ(box.height, title) << name;
            EXPECT_GT(taken_in(column) + least_of(own) - title, room.height - rounding) << name << " folded with room to spare";
        } else if (index != newest) {
            EXPECT_GE(box.height + rounding, least_of(own)) << name << " " << box_text(box);
            EXPECT_LE(box.height, own.height) << name;
        }
        for (std::size_t later = index + 1; later < windows.size(); ++later) {
            const Box& other = tiling.boxes[later];
            EXPECT_FALSE(cross(box, other))
                << name << " " << box_text(box) << " and " << windows[later].name << " " << box_text(other);
            // The order kept down each column.
            if (other.x == box.x) {
                EXPECT_GT(other.y, box.y) << windows[later].name << " " << box_text(other) << " above " << name;
            }
            // In one column a window cut short gets no less than any other there but the newest.
            if (other.x != box.x || tiling.folded[index] || tiling.folded[later] || later == newest) continue;
            if (box.height < own.height) {
                EXPECT_GE(box.height + rounding, other.height) << name << " starved";
            }
            if (other.height < sizes[later].height) {
                EXPECT_GE(other.height + rounding, box.height) << windows[later].name << " starved";
            }
        }
    }
    // The window opened or brought forward last is never folded, and has its own height where the
    // others of its column folded leave it that.
    EXPECT_FALSE(tiling.folded.back());
    const float others = static_cast<float>(column_of(newest).size() - 1) * (title + tile_gap);
    EXPECT_GE(tiling.boxes.back().height + rounding, std::min(sizes.back().height, room.height - others))
        << windows.back().name << " " << box_text(tiling.boxes.back());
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
    // As the desktop has them: Members and Add a server may be narrowed for a column of their own,
    // Remote control keeps its safety control in view.
    const TiledWindow narrowed_members{433, 85, title, narrowest_tile};
    const TiledWindow narrowed_add_server{300, 170, title, narrowest_tile};
    const TiledWindow safe_remote{440, 392, title, 0, 202};
    const Case cases[] = {
        {"the newest, Remote control at 1040 x 700, gets its own height: the older ones fold for it",
         {settings.window, members.window, remote.window}, {286, 101, 754, 491},
         {{302, 101, 460, title}, {302, 141, 433, title}, {302, 181, 440, 392}}, {true, true, false}},
        {"the room left empty beside one column is used for another before any window folds",
         {settings.window, narrowed_members, remote.window}, {286, 101, 754, 491},
         {{286, 101, 460, 91}, {762, 101, 278, 93}, {286, 200, 440, 392}}, {false, false, false}},
        {"five windows at 1040 x 700: Members beside the others, the newest whole but for the others' title bars",
         {voice.window, sharing.window, settings.window, narrowed_members, remote.window}, {286, 101, 754, 491},
         {{286, 101, 382, title}, {286, 141, 336, title}, {286, 181, 460, title}, {762, 101, 278, 93},
          {286, 221, 440, 371}},
         {true, true, true, false, false}},
        {"Add a server opened last beside five windows: whole, below Members in the column the others leave",
         {voice.window, sharing.window, settings.window, narrowed_members, remote.window, narrowed_add_server},
         {286, 101, 754, 491},
         {{286, 101, 382, 117}, {286, 226, 336, 116}, {286, 350, 460, 117}, {762, 101, 278, 93}, {286, 475, 440, 117},
          {762, 202, 278, 178}},
         {false, false, false, false, false, false}},
        {"Add a server opened last beside two windows: its own height, the others an even share",
         {voice.window, settings.window, add_server.window}, {286, 101, 754, 491},
         {{302, 101, 382, 152}, {302, 261, 460, 153}, {302, 422, 300, 170}}, {false, false, false}},
        {"every window whole where the column has room for all, from the room's top",
         {members.window, voice.window}, {286, 101, 754, 491}, {{302, 101, 433, 85}, {302, 194, 382, 215}},
         {false, false}},
        {"at 760 x 480 the older ones fold, the newest takes the rest",
         {settings.window, members.window, remote.window}, {286, 140, 474, 232},
         {{300, 140, 460, title}, {300, 180, 433, title}, {300, 220, 440, 152}}, {true, true, false}},
        {"at 760 x 480 below a status line of two rows, the same in a shorter room",
         {settings.window, members.window, remote.window}, {286, 170, 474, 202},
         {{300, 170, 460, title}, {300, 210, 433, title}, {300, 250, 440, 122}}, {true, true, false}},
        {"in a room for no more than one, only the newest unfolds, below the title bars of the others",
         {settings.window, members.window, remote.window}, {286, 101, 474, 120},
         {{300, 101, 460, title}, {300, 133, 433, title}, {300, 165, 440, 56}}, {true, true, false}},
        {"a safety control stays in view: Remote control keeps it, Server settings folds for Add a server",
         {safe_remote, settings.window, add_server.window}, {286, 140, 474, 420},
         {{300, 140, 440, 202}, {300, 350, 460, title}, {300, 390, 300, 170}}, {false, true, false}},
        {"without one, the two older share the room the newest leaves",
         {remote.window, settings.window, add_server.window}, {286, 140, 474, 420},
         {{300, 140, 440, 117}, {300, 265, 460, 117}, {300, 390, 300, 170}}, {false, false, false}},
        {"side by side where the room is wide enough, in the columns that cut the least",
         {voice.window, sharing.window, add_server.window}, {286, 140, 754, 300},
         {{302, 140, 382, 215}, {700, 140, 336, 122}, {700, 270, 300, 170}}, {false, false, false}},
    };
    for (const Case& c : cases) {
        const Tiling tiling = tile_windows(c.windows, c.room, gap);
        EXPECT_EQ(tiling.boxes, c.boxes) << c.name;
        EXPECT_EQ(tiling.folded, c.folded) << c.name;
    }
}

}  // namespace kestrion::gui::tiles_test
