// The conversation page's scrolling as the user meets it, drawn headless with a long loaded history:
// it opens at the newest message and stays there as messages arrive, asks for an older page at the
// top, and keeps the rows in view in place when that page arrives. Rows are told apart by their
// author names, which the text log records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "gui/views/panels.hpp"
#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"
#include "unit/gui_windows/headless_frames.hpp"

namespace kestrion::gui {
namespace {

constexpr int loaded_messages = 3000;
constexpr int older_page = 50;
const ImVec2 page_point{300, 300};
constexpr float wheel_to_the_top = 100000;

Uuid scroll_id(std::uint32_t n) {
    Uuid uuid;
    for (int byte = 0; byte < 4; ++byte) uuid.bytes[12 + byte] = static_cast<std::uint8_t>(n >> (24 - 8 * byte));
    return uuid;
}

protocol::Message message(std::uint32_t id, const std::string& author) {
    protocol::Message result;
    result.id = scroll_id(id);
    result.channel_id = scroll_id(1);
    result.sender_name = author;
    result.content = "a line of text under " + author;
    return result;
}

class ConversationScroll : public ::testing::Test {
protected:
    ConversationScroll() {
        ::setenv("XDG_CONFIG_HOME", home_.config_home().c_str(), 1);
        desktop_ = std::make_unique<Desktop>("http://127.0.0.1:9", SigningKey::generate(), world_.services());
        desktop_->channels = {{scroll_id(1), "general", "text", 0}};
        std::vector<protocol::Message> loaded;
        for (int n = 0; n < loaded_messages; ++n)
            loaded.push_back(message(1000 + static_cast<std::uint32_t>(n), fmt::format("author {:04}", n)));
        desktop_->messages = ChannelMessages(std::move(loaded));
        desktop_->screen = Screen::Channel(scroll_id(1));
    }
    ~ConversationScroll() override { desktop_.reset(); }

    // One frame of the central panel; `wheel` notches turned over the page first.
    std::string frame(float wheel = 0) {
        ImGui::GetIO().MousePos = page_point;
        ImGui::GetIO().MouseWheel = wheel;
        return frames_.draw([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({738, 700});
            ImGui::Begin("##central", nullptr, ImGuiWindowFlags_NoDecoration);
            draw_central_panel(*desktop_, frames_.services());
            ImGui::End();
        });
    }
    std::string frames(int count, float wheel = 0) {
        std::string last = frame(wheel);
        for (int n = 1; n < count; ++n) last = frame();
        return last;
    }

    testing::TempHome home_;
    testing::FakeWorld world_;
    kestrion::testing::HeadlessFrames frames_;
    std::unique_ptr<Desktop> desktop_;
};

TEST_F(ConversationScroll, OpensAtTheNewestAndStaysThereAsMessagesArrive) {
    const std::string opened = frames(3);
    EXPECT_NE(opened.find("author 2999"), std::string::npos) << opened;
    EXPECT_EQ(opened.find("author 2900"), std::string::npos);
    EXPECT_FALSE(desktop_->loading_older);

    desktop_->messages.add_newest(message(9000, "author new"));
    const std::string arrived = frames(2);
    EXPECT_NE(arrived.find("author new"), std::string::npos) << arrived;
}

TEST_F(ConversationScroll, AnOlderPageAskedForAtTheTopArrivesWithoutMovingTheRowsInView) {
    frames(3);
    const std::string top = frames(3, wheel_to_the_top);
    EXPECT_NE(top.find("author 0000"), std::string::npos) << top;
    EXPECT_TRUE(desktop_->loading_older) << "the top asks for the page before the oldest loaded message";

    std::vector<protocol::Message> page;
    for (int n = 0; n < older_page; ++n) page.push_back(message(100 + static_cast<std::uint32_t>(n), fmt::format("older {:02}", n)));
    desktop_->messages.join_older_page(desktop_->messages.front().id, page, older_page);
    desktop_->loading_older = false;
    desktop_->reached_oldest = true;
    for (int n = 0; n < 3; ++n) {
        const std::string after = frame();
        EXPECT_NE(after.find("author 0000"), std::string::npos) << "frame " << n << ": " << after;
        // What the heading took above the first row now shows the end of the newest older row, no more.
        EXPECT_EQ(after.find("older 47"), std::string::npos) << "frame " << n << ": " << after;
        EXPECT_EQ(after.find("older 00"), std::string::npos) << "frame " << n << ": " << after;
    }
    // The older rows are there above, for the user to scroll to.
    EXPECT_NE(frames(3, wheel_to_the_top).find("older 00"), std::string::npos);
}

// The busy indicator of the page being asked for turns by itself: each frame it draws asks for the
// next, so a window that nothing else wakes still shows it turning.
TEST_F(ConversationScroll, TheIndicatorOfAPageAskedForAsksForItsNextFrame) {
    frames_.services().repaint = world_.gui.get();
    frames(3);
    EXPECT_TRUE(world_.gui->delayed_repaints().empty()) << "nothing turns, nothing is asked for";
    frames(3, wheel_to_the_top);
    ASSERT_TRUE(desktop_->loading_older);
    const auto asked = world_.gui->delayed_repaints();
    ASSERT_FALSE(asked.empty());
    EXPECT_LE(asked.back(), std::chrono::milliseconds(100));
}

TEST_F(ConversationScroll, AtTheNewestOnlyTheNewestStayAndTheTopAsksForTheRestAgain) {
    desktop_->history_at_newest = 1000;
    desktop_->search_query = "author";
    frames(3);
    EXPECT_EQ(desktop_->messages.size(), 3000u) << "a search at the newest drops nothing it may look for";

    desktop_->search_query.clear();
    const std::string opened = frames(3);
    EXPECT_NE(opened.find("author 2999"), std::string::npos) << opened;
    ASSERT_EQ(desktop_->messages.size(), 1000u);
    EXPECT_EQ(desktop_->messages.front().sender_name, "author 2000");

    const std::string top = frames(3, wheel_to_the_top);
    EXPECT_NE(top.find("author 2000"), std::string::npos) << top;
    EXPECT_TRUE(desktop_->loading_older) << "the dropped messages are asked for again";
    EXPECT_EQ(desktop_->messages.size(), 1000u);
}

TEST_F(ConversationScroll, ABusyChannelKeepsItsNewestInViewWhileTheOldestAreDropped) {
    desktop_->history_at_newest = 1000;
    frames(3);
    constexpr int batches = 30;
    constexpr int batch_size = 100;
    for (int batch = 0; batch < batches; ++batch) {
        for (int n = 0; n < batch_size; ++n) {
            const int number = batch * batch_size + n;
            const auto id = 20000 + static_cast<std::uint32_t>(number);
            desktop_->messages.add_newest(message(id, fmt::format("live {:04}", number)));
        }
        ++desktop_->shown_messages_version;
        const std::string shown = frame();
        EXPECT_NE(shown.find(fmt::format("live {:04}", batch * batch_size + batch_size - 1)), std::string::npos)
            << "batch " << batch << ": " << shown;
    }
    EXPECT_LE(desktop_->messages.size(), 1000u + batch_size);
}

// The user's messages the server has not confirmed follow the list however many there are: the view at
// the newest ends on the last of them, drawing only those in view, and scrolls up through them into the
// list.
TEST_F(ConversationScroll, TheUnsentRowsUnderTheListScrollWithIt) {
    constexpr int unsent = 2000;
    for (int n = 0; n < unsent; ++n) {
        desktop_->outbox.add({.screen = desktop_->screen, .text = fmt::format("unsent-{:04}", n),
                              .delivery = Delivery::failed, .failure = "refused"});
    }
    const std::string opened = frames(3);
    EXPECT_NE(opened.find(fmt::format("unsent-{:04}", unsent - 1)), std::string::npos) << opened;
    EXPECT_EQ(opened.find("unsent-0000"), std::string::npos);
    EXPECT_EQ(opened.find("author 2999"), std::string::npos);

    const std::string top = frames(3, wheel_to_the_top);
    EXPECT_NE(top.find("author 0000"), std::string::npos) << top;
    EXPECT_EQ(top.find("unsent-"), std::string::npos);
}

}  // namespace
}  // namespace kestrion::gui
