// Long lists drawn only where they show: with 1,000 servers, channels (a few voice channels with people
// in them) and members, the rail, the sidebar and the Members window lay out about as many items as fit
// in them, and scrolled anywhere each row is where the rows before it put it, the last one in view at
// the end. Also the arithmetic of a list whose rows are one height but a few.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/views/rows_in_view.hpp"
#include "layout_scene.hpp"

namespace kestrion::gui {
namespace {

constexpr int long_list = 1000;
// A voice channel row, with the number of people in it: a few taller rows among the others.
const std::map<std::size_t, int> peopled_voice_rows = {{3, 2}, {250, 3}, {498, 1}};

Uuid large_id(std::uint32_t n) {
    Uuid uuid;
    for (int byte = 0; byte < 4; ++byte) uuid.bytes[12 + byte] = static_cast<std::uint8_t>(n >> (24 - 8 * byte));
    return uuid;
}

// The lists of 1,000 in place of the scene's short ones.
void fill_long_lists(Desktop& d) {
    d.servers.clear();
    d.channels.clear();
    d.members.clear();
    d.participant_cache.clear();
    std::vector<Uuid> voice_channels;
    for (int n = 0; n < long_list; ++n) {
        const auto number = static_cast<std::uint32_t>(n);
        d.servers.push_back({large_id(10000 + number), "Guild " + std::to_string(n), "owner", "Me"});
        // Text and voice channels in turn: each section has half of them.
        const bool voice = n % 2 == 1;
        d.channels.push_back({large_id(20000 + number), "room " + std::to_string(n), voice ? "voice" : "text", 0});
        if (voice) voice_channels.push_back(d.channels.back().id);
        d.members.push_back({"member-" + std::to_string(n), "Member " + std::to_string(n), "member", false, 0, true, std::nullopt});
    }
    d.selected_server = d.servers.front().id;
    d.screen = Screen::Channel(d.channels.front().id);
    for (const auto& [row, people] : peopled_voice_rows) {
        std::vector<protocol::VoiceParticipant> participants(static_cast<std::size_t>(people));
        for (auto& participant : participants) participant.display_name = "Speaker";
        d.participant_cache[voice_channels[row]] = participants;
    }
    d.participant_cache[voice_channels[0]] = {};   // known to be empty: no lines
}

// The controls of a window's content: its rows' buttons and selectables, not its title bar's, which do
// not scroll.
std::vector<testing::RecordedItem> controls_of(const Scene& scene, const char* window) {
    const ImGuiID title_id = ImHashStr(window, 0, 0);
    const ImGuiID title_bar[] = {ImHashStr("#COLLAPSE", 0, title_id), ImHashStr("#CLOSE", 0, title_id)};
    std::vector<testing::RecordedItem> found;
    for (const auto& item : scene.items()) {
        if (item.window == window && item.id != 0 && item.id != title_bar[0] && item.id != title_bar[1])
            found.push_back(item);
    }
    return found;
}

TEST(RowsInView, LongListsLayOutAboutTheRowsThatFit) {
    Scene scene({1040, 700}, 24);
    Desktop& d = scene.desktop();
    fill_long_lists(d);
    d.members_open = true;
    scene.settle();
    expect_sound_layout(scene);
    // 700 points hold 14 of the rail's buttons, 30 of the sidebar's rows, 30 rows of members of 6 items.
    const struct {
        const char* window;
        std::size_t most_items;
    } windows[] = {{"##rail", 40}, {"##sidebar", 80}, {"Members", 300}};
    for (const auto& window : windows) {
        std::size_t items = 0;
        for (const auto& item : scene.items()) items += item.window == window.window;
        EXPECT_GT(items, 5u) << window.window;
        EXPECT_LE(items, window.most_items) << window.window;
    }
}

// The place of a row in its list's content: where it is drawn, as if the window were not scrolled.
float content_y(const testing::RecordedItem& item) { return item.box.y - item.window_box.y + item.scroll_y; }

// The toolkit floors each line's place on the screen, and the sidebar's header is half a point taller
// than whole points: what lies below it may stand a point or two apart at two scroll positions. A row
// misplaced by the list stands a row or a participant's line apart.
constexpr float floored_lines = 2.0f;

TEST(RowsInView, ScrolledAnywhereEachRowIsWhereTheRowsBeforeItPutIt) {
    Scene scene({1040, 700}, 24);
    Desktop& d = scene.desktop();
    fill_long_lists(d);
    d.members_open = true;
    scene.settle();
    // Each control (a row's selectable or button, by its id) at every scroll position, one place only;
    // positions a view apart and a third of a view apart, so that many rows are drawn at two of them.
    for (const char* window : {"##sidebar", "##rail", "Members"}) {
        SCOPED_TRACE(window);
        std::map<unsigned, float> places;
        for (const float fraction : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
            for (const float points : {0.0f, -230.0f, -460.0f}) {
                scene.scroll(window, fraction, points);
                scene.settle();
                for (const auto& item : controls_of(scene, window)) {
                    const auto [place, first] = places.try_emplace(item.id, content_y(item));
                    EXPECT_NEAR(place->second, content_y(item), floored_lines)
                        << "item " << item.id << " at " << fraction << " and " << points << " points";
                }
            }
        }
        // Scrolled to the end, the last row ends where the list does.
        scene.scroll(window, 1.0f);
        scene.settle();
        const auto controls = controls_of(scene, window);
        ASSERT_FALSE(controls.empty());
        const auto& shown = controls.back();
        EXPECT_GT(shown.scroll_max_y, 0.0f);
        EXPECT_NEAR(shown.scroll_y, shown.scroll_max_y, 0.5f);
        EXPECT_TRUE(inside(shown.box, shown.window_box)) << describe(shown.box) << " in " << describe(shown.window_box);
    }
}

TEST(RowsInView, RowsOfOneHeightButAFew) {
    const RowsWithSomeTaller rows(6, 10, {{1, 5}, {4, 20}});
    struct Case {
        std::size_t row;
        float offset;
    };
    for (const Case c : {Case{0, 0}, {1, 10}, {2, 25}, {3, 35}, {4, 45}, {5, 75}, {6, 85}}) {
        EXPECT_FLOAT_EQ(rows.offset(c.row), c.offset) << c.row;
    }
    struct Below {
        float y;
        std::size_t first;
    };
    for (const Below c : {Below{-5, 0}, {0, 0}, {9.9f, 0}, {10, 1}, {24, 1}, {25, 2}, {74, 4}, {75, 5}, {84, 5}, {85, 6},
                          {1000, 6}}) {
        EXPECT_EQ(rows.first_ending_below(c.y), c.first) << c.y;
    }
    const RowsWithSomeTaller none(0, 10, {});
    EXPECT_EQ(none.first_ending_below(0), 0u);
    EXPECT_FLOAT_EQ(none.offset(0), 0);
}

}  // namespace
}  // namespace kestrion::gui
