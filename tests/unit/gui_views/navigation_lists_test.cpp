/*
 * Checks how channels, direct conversations and servers become the rows the user sees. Sections
 * give row indexes into the list they were made from, and an entry function turns one record at
 * such an index into one row; the switcher instead filters a whole list by a prepared query. The
 * tests read the three constant lists below and never change them, so the indexes and orders they
 * expect follow from the order of those lists.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "gui/views/navigation_lists.hpp"
#include "gui/text/unicode_text.hpp"
#include "numbered_id.hpp"

namespace kestrion::gui {
namespace {

protocol::Channel channel(std::uint8_t n, std::string name, std::string kind, std::uint64_t unread = 0) {
    return {numbered_id(n), std::move(name), std::move(kind), unread};
}

protocol::DmConversation conversation(std::uint8_t n, std::string peer, std::uint64_t unread = 0) {
    protocol::DmConversation c;
    c.id = numbered_id(n);
    c.peer_name = std::move(peer);
    c.unread_count = unread;
    return c;
}

protocol::ServerSummary server(std::uint8_t n, std::string name) {
    protocol::ServerSummary s;
    s.id = numbered_id(n);
    s.name = std::move(name);
    return s;
}

template <typename Entry>
std::vector<std::string> names(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) {
        // Chosen at compile time: an entry with a `peer_name` gives that, and other entries give
        // `name`. The branch not taken is dropped for that type, so an entry needs only one of the
        // two members.
        if constexpr (requires { entry.peer_name; }) out.push_back(entry.peer_name);
        else out.push_back(entry.name);
    }
    return out;
}

// Rows 3 and 4 have the kinds "Voice" and "announcement", which neither section takes. The unread
// counts, 3 at row 0 and 2 at row 5, are what the sums count on, and the ids 1 to 10 run on
// through the three lists without a repeat.
const std::vector<protocol::Channel> channels = {
    channel(1, "general", "text", 3), channel(2, "Lobby", "voice"), channel(3, "Regeneration", "text"),
    channel(4, "Stage", "Voice"),   channel(5, "news", "announcement"), channel(6, "gen-voice", "voice", 2),
};
const std::vector<protocol::DmConversation> conversations = {conversation(7, "Genevieve", 2), conversation(8, "Bob")};
const std::vector<protocol::ServerSummary> servers = {server(9, "General Chat"), server(10, "Lab")};

// The entries of the rows of `records` at `rows` (all of them when none are given), made one at a time
// as the views make them for the rows in view.
template <typename Record, typename MakeEntry>
auto entries_of(const std::vector<Record>& records, MakeEntry make, std::vector<std::size_t> rows = {}) {
    // Empty means all rows, so a section that came out empty would give every record here, not
    // none.
    if (rows.empty())
        for (std::size_t row = 0; row < records.size(); ++row) rows.push_back(row);
    // `records.front()` is only looked at for its type and never called, so an empty list is fine.
    std::vector<decltype(make(records.front()))> made;
    for (const std::size_t row : rows) made.push_back(make(records[row]));
    return made;
}

TEST(NavigationLists, SectionsTakeExactKinds) {
    const ChannelSections sections = channel_sections(channels);
    // Kinds are compared with their case: row 3, "Voice", is missing from the voice section, which
    // holds rows 1 and 5, and row 4 is in neither.
    EXPECT_EQ(sections.text, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(names(entries_of(channels, channel_entry, sections.voice)), (std::vector<std::string>{"Lobby", "gen-voice"}));
    EXPECT_EQ(channel_entry(channels[0]).unread_count, 3u);
    EXPECT_EQ(channel_entry(channels[0]).kind, "text");
    EXPECT_EQ(unread_sum(channels), 5u);
    EXPECT_EQ(unread_sum(conversations), 2u);
    EXPECT_EQ(names(entries_of(conversations, conversation_entry)), (std::vector<std::string>{"Genevieve", "Bob"}));
    EXPECT_EQ(conversation_entry(conversations[0]).unread_count, 2u);
    EXPECT_EQ(names(entries_of(servers, server_entry)), (std::vector<std::string>{"General Chat", "Lab"}));
}

TEST(NavigationLists, UnreadSumSaturates) {
    // Plain unsigned addition would wrap round to 4, and a huge count would show as a tiny one;
    // the sum has to stay at the largest value.
    const std::vector<protocol::Channel> many = {channel(1, "a", "text", std::numeric_limits<std::uint64_t>::max()),
                                                 channel(2, "b", "text", 5)};
    EXPECT_EQ(unread_sum(many), std::numeric_limits<std::uint64_t>::max());
}

TEST(Switcher, GroupsInListOrder) {
    struct Case {
        const char* typed;
        std::vector<std::string> channels, conversations, servers;
    };
    // The query is matched anywhere in a name, without regard to case or to spaces around it: "
    // GEN " finds "general" at its start and "Regeneration" in its middle. A query of spaces alone
    // acts as an empty one and keeps every row, each group in the order of its list.
    const Case cases[] = {
        {" GEN ", {"general", "Regeneration", "gen-voice"}, {"Genevieve"}, {"General Chat"}},
        {"", {"general", "Lobby", "Regeneration", "Stage", "news", "gen-voice"}, {"Genevieve", "Bob"},
         {"General Chat", "Lab"}},
        {"  ", {"general", "Lobby", "Regeneration", "Stage", "news", "gen-voice"}, {"Genevieve", "Bob"},
         {"General Chat", "Lab"}},
        {"voice", {"gen-voice"}, {}, {}},   // the kind is never searched
        {"LAB", {}, {}, {"Lab"}},
        {"zzz", {}, {}, {}},
    };
    for (const auto& c : cases) {
        // Prepared once and given to all three searches, which take the query in this form and not
        // as typed.
        const auto query = prepare_query(c.typed);
        EXPECT_EQ(names(switcher_channels(channels, query)), c.channels) << c.typed;
        EXPECT_EQ(names(switcher_conversations(conversations, query)), c.conversations) << c.typed;
        EXPECT_EQ(names(switcher_servers(servers, query)), c.servers) << c.typed;
    }
    EXPECT_TRUE(switcher_channels({}, "").empty());
    // The entry keeps its kind as the record spells it, and a channel that neither section takes
    // can still be found here.
    EXPECT_EQ(switcher_channels(channels, prepare_query("stage"))[0].kind, "Voice");
}

}  // namespace
}  // namespace kestrion::gui
