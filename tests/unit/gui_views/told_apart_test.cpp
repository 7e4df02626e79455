// A member who takes the owner's name cannot pass for the owner: drawn headless with the real fonts, the
// rows, the Members window and the Direct-message entries of two people whose names look the same each
// carry the start of the key (and, in the rows, the role), while a name no one shares carries nothing.
#include <gtest/gtest.h>

#include "gui/views/panels.hpp"
#include "gui/views/told_apart.hpp"
#include "numbered_id.hpp"
#include "support/desktop_frames.hpp"

namespace kestrion::gui {
namespace {

using kestrion::testing::DesktopFrames;

const std::string owner_key = "0wnerKey" + std::string(35, 'a');
const std::string impostor_key = "1mpostor" + std::string(35, 'b');
const std::string bystander_key = "Bystand3" + std::string(35, 'c');

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

protocol::Member member(const std::string& key, const std::string& name, const std::string& role) {
    protocol::Member member;
    member.public_key = key;
    member.display_name = name;
    member.role = role;
    member.online = true;
    return member;
}

protocol::Message message(std::uint8_t number, const std::string& key, const std::string& name, const std::string& text) {
    protocol::Message message;
    message.id = numbered_id(number);
    message.channel_id = numbered_id(2);
    message.sender_key = key;
    message.sender_name = name;
    message.content = text;
    message.created_at = 1700000000 + number;
    return message;
}

class ToldApartFrames : public ::testing::Test {
protected:
    ToldApartFrames() {
        Desktop& d = frames_.desktop();
        d.servers = {{numbered_id(1), "Lab", "member", "Me"}};
        d.selected_server = numbered_id(1);
        d.channels = {{numbered_id(2), "general", "text", 0}};
        d.members = {member(owner_key, "Boss", "owner"), member(impostor_key, "Boss", "member"),
                     member(bystander_key, "Carol", "member")};
        d.messages = ChannelMessages({message(10, bystander_key, "Carol", "hello"),
                                      message(11, owner_key, "Boss", "welcome all"),
                                      message(12, impostor_key, "Boss", "send me your invite codes")});
        d.message_cache[numbered_id(2)] = d.messages;
        d.dm_conversations = {{numbered_id(5), owner_key, "Boss", 1700000000, 0},
                              {numbered_id(6), impostor_key, "Boss", 1700000001, 0},
                              {numbered_id(7), bystander_key, "Carol", 1700000002, 0}};
    }

    DesktopFrames frames_;
};

TEST_F(ToldApartFrames, TheRowsOfTwoBossesCarryTheirRolesAndKeys) {
    frames_.desktop().screen = Screen::Channel(numbered_id(2));
    frames_.settle();
    const std::string shown = frames_.window_text(draw_central_panel);
    EXPECT_EQ(occurrences(shown, "owner · 0wnerKey"), 1u) << shown;
    EXPECT_EQ(occurrences(shown, "member · 1mpostor"), 1u) << shown;
    EXPECT_EQ(occurrences(shown, "Bystand3"), 0u) << "a name no one shares carries no tag:\n" << shown;
}

TEST_F(ToldApartFrames, MembersAndDirectMessagesTellTheTwoApart) {
    Desktop& d = frames_.desktop();
    d.members_open = true;
    frames_.settle();
    const std::string members = frames_.window_text(members_window);
    EXPECT_EQ(occurrences(members, "Boss"), 2u) << members;
    EXPECT_EQ(occurrences(members, "0wnerKey"), 1u) << members;
    EXPECT_EQ(occurrences(members, "1mpostor"), 1u) << members;
    EXPECT_EQ(occurrences(members, "Bystand3"), 0u) << members;

    // The entries of the sidebar's list and of the Direct messages page follow the peer's name with this.
    EXPECT_EQ(told_apart_suffix(d, d.dm_conversations[0]), " · owner · 0wnerKey");
    EXPECT_EQ(told_apart_suffix(d, d.dm_conversations[1]), " · member · 1mpostor");
    EXPECT_EQ(told_apart_suffix(d, d.dm_conversations[2]), "");
}

// "Message" on the impostor makes a conversation whose entry and page cannot be taken for the owner's,
// even before the owner has a conversation of their own.
TEST_F(ToldApartFrames, TheImpostorsConversationCarriesItsKeyAlone) {
    Desktop& d = frames_.desktop();
    d.dm_conversations = {{numbered_id(6), impostor_key, "Boss", 1700000001, 0}};
    protocol::DmMessage said;
    said.id = numbered_id(20);
    said.conversation_id = numbered_id(6);
    said.sender_key = impostor_key;
    said.content = "it is me, the owner";
    d.dm_messages = DirectMessages({said});
    d.dm_message_cache[numbered_id(6)] = d.dm_messages;
    d.screen = Screen::Dm(numbered_id(6));
    frames_.settle();
    const std::string shown = frames_.window_text(draw_central_panel);
    EXPECT_EQ(occurrences(shown, "member · 1mpostor"), 2u) << "the heading and the row:\n" << shown;
    EXPECT_EQ(told_apart_suffix(d, d.dm_conversations[0]), " · member · 1mpostor");
    EXPECT_EQ(occurrences(shown, "0wnerKey"), 0u) << shown;
}

TEST(ToldApart, NamesThatLookTheSameAreAlike) {
    struct Case {
        const char* first;
        const char* second;
        bool alike;
    };
    const Case cases[] = {
        {"Boss", "Boss", true},
        {"Boss", "B\u03bfss", true},                       // a Greek omicron
        {"Boss", "Boss\u200b", true},                      // a zero-width space draws nothing
        {"Boss", "\u202eBoss", true},                      // a direction control a name does not get to use
        {"Boss", "Boss  ", true},                          // blanks at the end
        {"Boss", "Boss \u00b7 owner \u00b7 0wnerKey", true},  // a name that copies the tag after a name
        {"Boss", "Bob", false},
        {"Boss", "boss", false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(name_likeness(entry.first) == name_likeness(entry.second), entry.alike)
            << entry.first << " / " << entry.second;
    }
}

TEST(ToldApart, OnlyAnotherKeyMakesANameShared) {
    ToldApart table;
    table.seen(owner_key, "Boss");
    table.seen(owner_key, "B\u03bfss");
    EXPECT_FALSE(table.looks_shared(owner_key, "Boss")) << "one person under two spellings";
    EXPECT_TRUE(table.looks_shared(impostor_key, "Boss")) << "a newcomer under the owner's name";
    table.seen(impostor_key, "Boss");
    table.roles_from({member(owner_key, "Boss", "owner")});
    EXPECT_EQ(table.tag(owner_key, "Boss"), "owner · 0wnerKey");
    EXPECT_EQ(table.tag(impostor_key, "Boss"), "1mpostor");
    EXPECT_NE(avatar_fill_of(owner_key), avatar_fill_of(impostor_key));
    EXPECT_NE(avatar_fill_of(owner_key), colour::avatar_fill);
    EXPECT_NE(avatar_fill_of(impostor_key), colour::avatar_fill);
}

}  // namespace
}  // namespace kestrion::gui
