// Every screen drawn headless with the real fonts and theme at the smallest, the default and a large
// window size, with names of 3, 24 and 100 characters: every item (button, field, text) lies inside its
// window, every window inside the main window, and no two items of a window overlap; names are cut to
// the room they have, and windows grow with what they show.
#include <gtest/gtest.h>

#include <string>

#include <imgui.h>

#include "gui/views/widgets.hpp"
#include "layout_scene.hpp"

namespace kestrion::gui {
namespace {

TEST(LayoutTable, EveryScreenFitsWithoutOverlaps) {
    struct Page {
        const char* name;
        Screen screen;
        bool debug_log;
    };
    const Page pages[] = {{"home", Screen::Home(), false},
                          {"direct messages", Screen::DirectMessages(), false},
                          {"settings", Screen::Settings(), false},
                          {"debug log", Screen::Settings(), true},
                          {"channel", Screen::Channel(numbered(4)), false},
                          {"conversation", Screen::Dm(numbered(6)), false}};
    for_each_case([&](Scene& scene, ImVec2) {
        for (const Page& page : pages) {
            SCOPED_TRACE(page.name);
            scene.desktop().screen = page.screen;
            scene.desktop().show_debug_log = page.debug_log;
            scene.settle();
            expect_sound_layout(scene);
        }
        scene.desktop().selected_server.reset();   // the sidebar lists the conversations
        scene.settle();
        expect_sound_layout(scene);
    });
}

TEST(LayoutTable, RowsThatArriveAfterAWindowOpensStayInReach) {
    for (const ImVec2 size : window_sizes) {
        SCOPED_TRACE(std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y)));
        Scene scene(size, 24);
        Desktop& d = scene.desktop();
        const auto members = d.members;
        d.members.clear();
        d.server_settings_open = true;
        scene.settle();
        d.members_open = true;
        scene.settle();
        scene.settle();
        // The list arrives with the job the window started, after the window has settled in its place,
        // longer than the main window is tall.
        for (int copy = 0; copy < 8; ++copy) d.members.insert(d.members.end(), members.begin(), members.end());
        scene.settle();
        scene.settle();
        expect_sound_layout(scene);
        const auto* shown = scene.window("Members");
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(inside(shown->window_box, scene.main_window())) << describe(shown->window_box);
    }
}

TEST(FitToWidth, KeepsTheLongestStartThatFitsCutBetweenCharacters) {
    Scene scene({1040, 700}, 3);
    scene.in_frame([] {
        const std::string ellipsis = "…";
        struct Case {
            const char* text;
            float width;
        };
        const Case cases[] = {{"Lab", 200},
                              {"Northern Lights Amateur Astronomy", 120},
                              {"Ωμέγα Ωμέγα Ωμέγα Ωμέγα Ωμέγα", 90},   // two bytes a letter
                              {"ab      cd", 30},                      // no blanks before the ellipsis
                              {"%s%n##hidden", 40},
                              {"Wide", 1}};
        for (const Case& c : cases) {
            const std::string text = c.text;
            const std::string fitted = fit_to_width(text, c.width);
            if (width_of(text) <= c.width) {
                EXPECT_EQ(fitted, text);
                continue;
            }
            ASSERT_GE(fitted.size(), ellipsis.size()) << text;
            ASSERT_EQ(fitted.substr(fitted.size() - ellipsis.size()), ellipsis) << text;
            const std::string kept = fitted.substr(0, fitted.size() - ellipsis.size());
            EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << text;
            EXPECT_TRUE(kept.empty() || kept.back() != ' ') << text;
            if (kept.empty()) continue;
            EXPECT_LE(width_of(fitted), c.width) << text;
            EXPECT_NE(static_cast<unsigned char>(text[kept.size()]) & 0xC0, 0x80) << "cut inside a character: " << text;
        }
    });
}

TEST(LayoutTable, ServerSettingsGrowsWithItsContentUntilTheUserResizesIt) {
    Scene scene({1600, 1000}, 24);
    Desktop& d = scene.desktop();
    // A channel whose rows fill its view, which the window may lie over whole.
    std::vector<protocol::Message> filling;
    for (std::uint8_t n = 0; n < 40; ++n) {
        protocol::Message message;
        message.id = numbered(static_cast<std::uint8_t>(100 + n));
        message.sender_name = "Robin";
        message.content = "A line of the backlog.";
        filling.push_back(message);
    }
    d.messages = ChannelMessages(filling);
    d.created_invite.reset();
    d.server_settings_open = true;
    scene.settle();
    const float before = scene.window("Server settings")->window_box.height;
    // Folded to its title bar and unfolded, it is still the size of its content.
    scene.collapse("Server settings", true);
    scene.settle();
    EXPECT_LT(scene.window("Server settings")->window_box.height, before);
    scene.collapse("Server settings", false);
    scene.settle();
    EXPECT_FLOAT_EQ(scene.window("Server settings")->window_box.height, before);
    d.created_invite = "https://chat.example.org/invite/abc";
    scene.settle();
    const auto grown = items_of(scene, "Server settings");
    ASSERT_FALSE(grown.empty());
    EXPECT_GT(grown.front().window_box.height, before);
    // "Delete server", the last item, shows without scrolling.
    EXPECT_LE(grown.back().box.bottom(), grown.front().window_box.bottom());
    EXPECT_EQ(grown.front().scroll_max_y, 0.0f);

    scene.size_window("Server settings", {520, 300});
    scene.settle();
    d.created_invite.reset();
    scene.settle();
    const auto* resized = scene.window("Server settings");
    EXPECT_FLOAT_EQ(resized->window_box.width, 520);
    EXPECT_FLOAT_EQ(resized->window_box.height, 300);
}

TEST(LayoutTable, ASecondClickBringsTheMembersWindowForward) {
    Scene scene({760, 480}, 24);
    Desktop& d = scene.desktop();
    d.server_settings_open = true;
    scene.settle();
    d.members_open = true;
    scene.settle();
    // Server settings comes to the front, as a click in it does; its "Members" button raises Members.
    scene.focus("Server settings");
    scene.settle();
    EXPECT_EQ(scene.front_window(), "Server settings");
    scene.raise("Members");
    scene.settle();
    EXPECT_EQ(scene.front_window(), "Members");
}

}  // namespace
}  // namespace kestrion::gui
