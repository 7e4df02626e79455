/*
 * Checks how a name is shortened for display. A table runs shown_name and is_shown_whole over the
 * same inputs, so the shown text and the "nothing was cut" answer must agree row by row. The
 * second test compares server, channel and conversation entries with shown_name's own result, then
 * queries the switcher on either side of the cut.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/desktop/shown_name.hpp"
#include "gui/views/navigation_lists.hpp"

namespace kestrion::gui {
namespace {

// Counts pieces, not bytes: repeated("é", n) is n characters but 2n bytes, which std::string(n, c)
// cannot build.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// `whole`: nothing of the name is cut (folded blanks hide no character), so the rename field can start
// from it.
TEST(ShownName, CutTable) {
    const std::size_t n = longest_shown_name_chars;
    struct Case {
        const char* name;
        std::string given;
        std::string shown;
        bool whole;
    };
    // The limit counts characters after folding, and the ellipsis comes on top of it. With n - 2
    // letters, two spaces and "b", n + 1 characters fold to n and stay whole. With n - 1 letters
    // they fold to n + 1, and the blank left at the cut goes too, so the ellipsis follows the last
    // "a" directly.
    const Case cases[] = {
        {"short", "Lab", "Lab", true},
        {"exactly the longest", std::string(n, 'a'), std::string(n, 'a'), true},
        {"one more", std::string(n + 1, 'a'), std::string(n, 'a') + "…", false},
        {"two-byte letters", repeated("é", n + 5), repeated("é", n) + "…", false},
        {"emoji after one ASCII byte", "x" + repeated("😀", n), "x" + repeated("😀", n - 1) + "…", false},
        {"16 million characters", std::string(16'000'000, 'N'), std::string(n, 'N') + "…", false},
        {"16 million blanks before a word", std::string(16'000'000, ' ') + "late", "…", false},
        {"line breaks fold", "two\nlines\r\n", "two lines", true},
        {"two spaces in a row fold", "Lab  two", "Lab two", true},
        {"a trailing space goes", "Lab ", "Lab", true},
        {"a tab folds", "Lab\tTwo", "Lab Two", true},
        {"the longest with a doubled space", std::string(n - 2, 'a') + "  b", std::string(n - 2, 'a') + " b", true},
        {"one more after folding", std::string(n - 1, 'a') + "  b", std::string(n - 1, 'a') + "…", false},
        {"cut inside a long run of four-byte letters", repeated("😀", 1'000'000), repeated("😀", n) + "…", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_name(c.given), c.shown) << c.name;
        EXPECT_EQ(is_shown_whole(c.given), c.whole) << c.name;
    }
}

TEST(ShownName, EveryListEntryHoldsTheShownName) {
    const std::string huge(1'000'000, 'N');
    const std::string shown = shown_name(huge);
    protocol::ServerSummary server;
    server.name = huge;
    protocol::Channel channel;
    channel.name = huge;
    channel.kind = "text";
    protocol::DmConversation conversation;
    conversation.peer_name = huge;
    EXPECT_EQ(server_entry(server).name, shown);
    EXPECT_EQ(channel_entry(channel).name, shown);
    EXPECT_EQ(conversation_entry(conversation).peer_name, shown);
    // The switcher matches what it shows: a query past the cut finds nothing.
    EXPECT_EQ(switcher_servers({server}, "nnn").size(), 1u);
    // The ten extra letters put "tail" wholly past the cut, so a match here would mean the full
    // name was searched.
    server.name = std::string(longest_shown_name_chars + 10, 'N') + "tail";
    EXPECT_TRUE(switcher_servers({server}, "tail").empty());
}

}  // namespace
}  // namespace kestrion::gui
