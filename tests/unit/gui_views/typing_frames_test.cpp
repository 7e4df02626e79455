// Typing into the desktop as a user does, frame by frame with the real fonts and theme: each screen's
// draft stays its own whatever changes the screen, and Escape leaves a text field with what was typed.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <imgui_internal.h>

#include "support/desktop_frames.hpp"

namespace kestrion::gui {
namespace {

using kestrion::testing::DesktopFrames;

Uuid typing_id(std::uint8_t n) {
    Uuid uuid;
    uuid.bytes[0] = 0x40;
    uuid.bytes[15] = n;
    return uuid;
}

const Uuid server_id = typing_id(1);
const Uuid channel_id = typing_id(2);
const Uuid conversation_id = typing_id(3);
const Uuid other_channel_id = typing_id(4);

// The composer sits at the bottom of the central panel, the search field at its top.
const ImVec2 below_composer{520, DesktopFrames::height - 4};
const ImVec2 above_composer{520, DesktopFrames::height - 200};
const ImVec2 above_search{400, 30};
const ImVec2 below_search{400, 160};
// The top bar's "Jump to…", after Back, Direct messages and Settings.
const ImVec2 jump_to_button{620, 32};

class TypingFrames : public ::testing::Test {
protected:
    TypingFrames() {
        Desktop& d = frames.desktop();
        d.servers = {{server_id, "Lab", "owner", "Me"}};
        d.selected_server = server_id;
        d.channels = {{channel_id, "general", "text", 0}, {other_channel_id, "random", "text", 0}};
        protocol::DmConversation conversation;
        conversation.id = conversation_id;
        conversation.peer_name = "Friend";
        d.dm_conversations = {conversation};
        d.screen = Screen::Channel(channel_id);
        d.history = {Screen::Dm(conversation_id)};
        d.drafts[Screen::Dm(conversation_id)] = "for the friend only";
        // The first frame's sync fails at once (the server is a closed port); its status line would
        // move the search field while a test looks for it.
        frames.until_idle();
        d.status.reset();
        frames.settle();
    }

    void type_into_composer(std::string_view text) {
        const auto box = frames.text_field_between(below_composer, above_composer);
        ASSERT_TRUE(box) << "no composer found";
        frames.click(*box);
        ASSERT_TRUE(DesktopFrames::typing());
        frames.type(text);
    }

    DesktopFrames frames;
};

TEST_F(TypingFrames, EachScreenKeepsItsOwnDraftWhateverChangesTheScreen) {
    struct Case {
        const char* name;
        std::function<void(DesktopFrames&)> change_screen;
    };
    const Case cases[] = {
        {"Alt+Left", [](DesktopFrames& f) { f.key(GLFW_KEY_LEFT, GLFW_MOD_ALT); }},
        {"a conversation opened by its answer",
         [](DesktopFrames& f) {
             protocol::DmConversation started;
             started.id = conversation_id;
             started.peer_name = "Friend";
             f.desktop().result_sender.send(ResultData::DmStarted{started});
             f.settle();
         }},
    };
    for (const auto& c : cases) {
        Desktop& d = frames.desktop();
        d.screen = Screen::Channel(channel_id);
        d.history = {Screen::Dm(conversation_id)};
        d.drafts[Screen::Channel(channel_id)].clear();
        frames.settle();
        type_into_composer("in the channel");
        c.change_screen(frames);
        frames.settle();
        ASSERT_EQ(d.screen, Screen::Dm(conversation_id)) << c.name;
        EXPECT_EQ(d.drafts[Screen::Dm(conversation_id)], "for the friend only") << c.name;
        EXPECT_EQ(d.drafts[Screen::Channel(channel_id)], "in the channel") << c.name;

        // Enter now reaches no box: nothing of either draft is sent.
        frames.key(GLFW_KEY_ENTER);
        EXPECT_EQ(d.drafts[Screen::Dm(conversation_id)], "for the friend only") << c.name;
        EXPECT_EQ(d.drafts[Screen::Channel(channel_id)], "in the channel") << c.name;
    }
}

// The send goes to a closed port, so it fails at once and stays in its conversation; the box keeps the
// keyboard meanwhile, and takes the message's text when the user takes it back.
TEST_F(TypingFrames, AMessageTakenBackGoesIntoTheBoxThatHasTheKeyboard) {
    type_into_composer("lost and found");
    frames.key(GLFW_KEY_ENTER);
    frames.until_idle();
    auto& desktop = frames.desktop();
    ASSERT_TRUE(desktop.status);
    EXPECT_TRUE(desktop.status->starts_with("Message not sent: ")) << *desktop.status;
    ASSERT_EQ(desktop.outbox.messages().size(), 1u);
    EXPECT_EQ(desktop.outbox.messages().front().delivery, Delivery::failed) << "the port refused it: it never went";
    EXPECT_EQ(desktop.drafts[Screen::Channel(channel_id)], "");
    ASSERT_TRUE(DesktopFrames::typing());

    desktop.take_back(desktop.outbox.messages().front().number);
    frames.frame();
    EXPECT_TRUE(desktop.outbox.empty());
    frames.type(" again");
    EXPECT_EQ(desktop.drafts[Screen::Channel(channel_id)], "lost and found again");
}

// The toolkit finds what is under the pointer from the frame before: a click on the composer in the very
// first frame of a new screen (a slow machine, or a window that had nothing to draw in between) still
// gives it the keyboard, and what is typed next goes into that screen's draft.
TEST_F(TypingFrames, TheComposerTakesAClickInTheFirstFrameOfANewScreen) {
    const auto box = frames.text_field_between(below_composer, above_composer);
    ASSERT_TRUE(box) << "no composer found";
    using Step = std::function<void(DesktopFrames&)>;
    struct Case {
        const char* name;
        Step change_screen;  // leaves the new screen's first frame to come
    };
    const Case cases[] = {
        {"opened from anywhere", [](DesktopFrames& f) { f.desktop().open_channel(other_channel_id); }},
        {"chosen in the switcher",
         [](DesktopFrames& f) {
             f.key(GLFW_KEY_K, GLFW_MOD_CONTROL);
             f.type("ran");
             // The one result left: below the title bar, the first thing to hover that is not the field.
             const ImGuiWindow* switcher = ImGui::FindWindowByName("Jump to");
             ASSERT_NE(switcher, nullptr);
             const float middle = switcher->Pos.x + switcher->Size.x / 2;
             std::optional<ImVec2> result;
             for (float y = switcher->Pos.y + ImGui::GetFrameHeight(); y < switcher->Pos.y + switcher->Size.y && !result; y += 2) {
                 f.move_to({middle, y});
                 f.frame();
                 f.frame();
                 if (ImGui::GetHoveredID() != 0 && ImGui::GetMouseCursor() != ImGuiMouseCursor_TextInput) {
                     result = ImVec2{middle, y + 4};
                 }
             }
             ASSERT_TRUE(result) << "no result found";
             f.move_to(*result);
             f.push(ButtonEvent{GLFW_MOUSE_BUTTON_LEFT, InputAction::press, 0});
             f.push(ButtonEvent{GLFW_MOUSE_BUTTON_LEFT, InputAction::release, 0});
             f.frame();
             f.frame();
         }},
    };
    for (const auto& c : cases) {
        Desktop& d = frames.desktop();
        d.screen = Screen::Channel(channel_id);
        d.drafts.erase(Screen::Channel(other_channel_id));
        frames.settle();
        c.change_screen(frames);
        ASSERT_EQ(d.screen, Screen::Channel(other_channel_id)) << c.name;
        frames.click(*box);
        EXPECT_TRUE(DesktopFrames::typing()) << c.name;
        frames.type("first frame");
        EXPECT_EQ(d.drafts[Screen::Channel(other_channel_id)], "first frame") << c.name;
        frames.key(GLFW_KEY_ESCAPE);
    }
}

// The toolkit's undo steps belong to the text they were made on: undo in another screen's box does
// not bring back what was typed on the screen before.
TEST_F(TypingFrames, UndoInAnotherScreensBoxLeavesItsDraftAlone) {
    // Shorter than the other draft, so that undoing its steps there would take letters out of it.
    type_into_composer("hi");
    frames.key(GLFW_KEY_LEFT, GLFW_MOD_ALT);
    ASSERT_EQ(frames.desktop().screen, Screen::Dm(conversation_id));
    type_into_composer("");
    frames.key(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    frames.settle();
    EXPECT_EQ(frames.desktop().drafts[Screen::Dm(conversation_id)], "for the friend only");
    EXPECT_EQ(frames.desktop().drafts[Screen::Channel(channel_id)], "hi");
}

TEST_F(TypingFrames, EscapeLeavesTheComposerWithWhatWasTyped) {
    frames.desktop().drafts[Screen::Channel(channel_id)] = "begun ";
    frames.settle();
    type_into_composer("and finished");
    frames.key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(DesktopFrames::typing()) << "Escape takes the keyboard from the field";
    EXPECT_EQ(frames.desktop().drafts[Screen::Channel(channel_id)], "begun and finished");
    frames.settle();
    EXPECT_EQ(frames.desktop().drafts[Screen::Channel(channel_id)], "begun and finished");
}

TEST_F(TypingFrames, EscapeInTheSearchFieldEmptiesItAsTheShortcutSays) {
    frames.desktop().search_query = "ad";
    frames.settle();
    const auto field = frames.text_field_between(above_search, below_search);
    ASSERT_TRUE(field) << "no search field found";
    frames.click(*field);
    frames.type("a");
    EXPECT_EQ(frames.desktop().search_query, "ada");
    frames.key(GLFW_KEY_ESCAPE);
    frames.settle();
    EXPECT_EQ(frames.desktop().search_query, "");
}

TEST_F(TypingFrames, EscapeClosesAddAServerAndItsFieldsKeepTheirText) {
    frames.desktop().add_server_mode = "join";
    // A new window takes a few frames to fit its content.
    for (int frame = 0; frame < 4; ++frame) frames.settle();
    // The window opens beside what opened it: look for its first field down its middle.
    const ImGuiWindow* window = ImGui::FindWindowByName("Add a server");
    ASSERT_NE(window, nullptr);
    const float middle = window->Pos.x + window->Size.x / 2;
    const auto field = frames.text_field_between({middle, window->Pos.y}, {middle, window->Pos.y + window->Size.y});
    ASSERT_TRUE(field) << "no invite field found";
    frames.click(*field);
    frames.type("code");
    frames.key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(frames.desktop().add_server_mode);
    EXPECT_EQ(frames.desktop().join_invite, "code");
    frames.desktop().add_server_mode = "join";
    frames.settle();
    EXPECT_EQ(frames.desktop().join_invite, "code");
}

// What is typed or pasted at once after opening the switcher, before its field has the keyboard, goes
// into the field, and what is typed after that follows it.
TEST_F(TypingFrames, TypingRightAfterOpeningTheSwitcherGoesIntoItsField) {
    const auto ctrl_k = [](DesktopFrames& f) {
        f.push(KeyEvent{GLFW_KEY_LEFT_CONTROL, InputAction::press, GLFW_MOD_CONTROL});
        f.push(KeyEvent{GLFW_KEY_K, InputAction::press, GLFW_MOD_CONTROL});
        f.push(KeyEvent{GLFW_KEY_K, InputAction::release, GLFW_MOD_CONTROL});
        f.push(KeyEvent{GLFW_KEY_LEFT_CONTROL, InputAction::release, 0});
    };
    const auto click_jump_to = [](DesktopFrames& f) {
        f.move_to(jump_to_button);
        f.push(ButtonEvent{GLFW_MOUSE_BUTTON_LEFT, InputAction::press, 0});
        f.push(ButtonEvent{GLFW_MOUSE_BUTTON_LEFT, InputAction::release, 0});
    };
    const auto type_gen = [](DesktopFrames& f) {
        for (const char letter : std::string_view("gen")) {
            const int key = letter - 'a' + GLFW_KEY_A;
            f.push(KeyEvent{key, InputAction::press, 0});
            f.push(TextEvent{static_cast<char32_t>(letter)});
            f.push(KeyEvent{key, InputAction::release, 0});
        }
    };
    const auto paste_gen = [](DesktopFrames& f) {
        f.clipboard() = "gen";
        f.push(KeyEvent{GLFW_KEY_LEFT_CONTROL, InputAction::press, GLFW_MOD_CONTROL});
        f.push(KeyEvent{GLFW_KEY_V, InputAction::press, GLFW_MOD_CONTROL});
        f.push(KeyEvent{GLFW_KEY_V, InputAction::release, GLFW_MOD_CONTROL});
        f.push(KeyEvent{GLFW_KEY_LEFT_CONTROL, InputAction::release, 0});
    };
    using Step = std::function<void(DesktopFrames&)>;
    struct Case {
        const char* name;
        Step open;
        Step enter;
    };
    const Case cases[] = {
        {"Ctrl+K, typed", ctrl_k, type_gen},
        {"Jump to, typed", click_jump_to, type_gen},
        {"Ctrl+K, pasted", ctrl_k, paste_gen},
        {"Jump to, pasted", click_jump_to, paste_gen},
    };
    for (const auto& c : cases) {
        Desktop& d = frames.desktop();
        c.open(frames);
        c.enter(frames);
        frames.settle();
        EXPECT_TRUE(d.switcher_open) << c.name;
        EXPECT_EQ(d.switcher_query, "gen") << c.name;
        frames.type("eral");
        EXPECT_EQ(d.switcher_query, "general") << c.name;
        frames.key(GLFW_KEY_ESCAPE);
        frames.settle();
        ASSERT_FALSE(d.switcher_open) << c.name;
    }
}

}  // namespace
}  // namespace kestrion::gui
