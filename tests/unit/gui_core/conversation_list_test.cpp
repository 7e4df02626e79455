// A conversation's list as each road into it leaves it: which pages join, which replace it or are
// left, what it then claims of the server's history (the oldest reached, the cursor a long poll asks
// after, the message an older page is asked before), and that it is always in order, each message once.

#include <algorithm>
#include <functional>

#include "desktop_fixture.hpp"

namespace kestrion::gui::test {
namespace {

// Message n was posted at second n: the server's history is 1, 2, 3, ...
protocol::Message posted(int n) { return message(n, n); }

// Both ends are included, so stretch(6, 10) is five messages; a first above last gives an empty
// page.
std::vector<protocol::Message> stretch(int first, int last) {
    std::vector<protocol::Message> messages;
    for (int n = first; n <= last; ++n) messages.push_back(posted(n));
    return messages;
}

// Undoes the fixture's id(), which puts the low eight bits in byte 15 and the next eight in byte
// 14. The shift binds tighter than the or, so message 300 comes back as 44 | 1 << 8. Repeats and
// order are kept, so comparing with the expected vector checks both.
std::vector<int> numbers(const ChannelMessages& list) {
    std::vector<int> result;
    for (const auto& record : list) result.push_back(record.id.bytes[15] | record.id.bytes[14] << 8);
    return result;
}

std::vector<int> range(int first, int last) {
    std::vector<int> result;
    for (int n = first; n <= last; ++n) result.push_back(n);
    return result;
}

// The size asked for, against which a page's length is judged: stretch(6, 10) fills it and proves
// nothing about the oldest, while stretch(1, 3) falls short and so ends the history.
constexpr std::size_t page = 5;

// What the list must hold and claim after the roads. Held messages may go beyond the cursor, since
// an unjoined one is shown without being counted as known history.
struct Expected {
    std::vector<int> held;
    bool reaches_oldest;
    std::optional<int> cursor;        // none: nothing joined
    std::optional<int> older_before;  // none: no older page to ask for
};

// The roads start from a default-constructed list, so a row must build whatever state it needs
// before the step it is about.
struct Case {
    const char* name;
    std::function<void(ChannelMessages&)> roads;
    Expected expected;
};

// The rows differ only in the calls made and the result, so a new road needs just a new row. The
// using enum lets them write replaces and is_left, the two ways to treat a newest page that shares
// nothing with the list.
TEST(ConversationList, EachRoadLeavesTheListInOrderAndKnowingItsStretch) {
    using enum UnjoinedPage;
    const Case cases[] = {
        {"nothing", [](ChannelMessages&) {}, {{}, false, std::nullopt, std::nullopt}},
        {"a full newest page",
         [](ChannelMessages& l) { l.join_newest_page(stretch(6, 10), page, replaces); },
         {range(6, 10), false, 10, 6}},
        {"a short newest page is the whole history",
         [](ChannelMessages& l) { l.join_newest_page(stretch(1, 3), page, replaces); },
         {range(1, 3), true, 3, std::nullopt}},
        {"an empty newest page: the conversation is empty",
         [](ChannelMessages& l) { l.join_newest_page({}, page, replaces); },
         {{}, true, std::nullopt, std::nullopt}},
        {"a newest page the server sent full, shortened by another conversation's messages",
         [](ChannelMessages& l) { l.join_newest_page(stretch(7, 10), page, replaces, true); },
         {range(7, 10), false, 10, 7}},
        {"a newest page the server sent full of only another conversation's messages places nothing",
         [](ChannelMessages& l) { l.join_newest_page({}, page, replaces, true); },
         {{}, false, std::nullopt, std::nullopt}},
        {"an older page the server sent full, shortened by another conversation's messages",
         [](ChannelMessages& l) {
             // Three messages of five would normally mean the oldest was reached. The last
             // argument says the server's own page was full, so the list must still offer to ask
             // before 3.
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.join_older_page(id(6), stretch(3, 5), page, true);
         },
         {range(3, 10), false, 10, 3}},
        {"a page counts its messages as received, duplicates too",
         [](ChannelMessages& l) {
             // Five messages arrive but only four differ. Counting after removing the repeated 8
             // would give 4 of 5, and the list would wrongly claim that 7 is the oldest.
             auto twice = stretch(7, 10);
             twice.push_back(posted(8));
             l.join_newest_page(twice, page, replaces);
         },
         {range(7, 10), false, 10, 7}},
        {"a newest page sharing a message joins",
         [](ChannelMessages& l) {
             // Message 10 is in both pages, which proves that nothing is missing between them. The
             // cursor moves on to 14 while the older page is still asked before 6.
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.join_newest_page(stretch(10, 14), page, replaces);
         },
         {range(6, 14), false, 14, 6}},
        // The sync's page of a channel not shown, 30 messages after the list was read: messages 11 to
        // 14 were never asked for, so the page starts the list anew.
        {"a newest page sharing nothing replaces what is held",
         [](ChannelMessages& l) {
             // The claims move with the content: the next older page is asked before 15, so 6 to
             // 10 would have to be fetched again.
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.join_newest_page(stretch(15, 19), page, replaces);
         },
         {range(15, 19), false, 19, 15}},
        {"in the channel shown it is left for the long poll",
         [](ChannelMessages& l) {
             // With the cursor still at 10, a later poll asks for everything from 11 on, so
             // leaving the page loses nothing.
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.join_newest_page(stretch(15, 19), page, is_left);
         },
         {range(6, 10), false, 10, 6}},
        {"a newest page older than everything held changes nothing",
         [](ChannelMessages& l) {
             // Even with replaces, a page that ends at 10 must not push out a list that begins at
             // 15, or a late answer would turn the view back.
             l.join_newest_page(stretch(15, 19), page, replaces);
             l.join_newest_page(stretch(6, 10), page, replaces);
         },
         {range(15, 19), false, 19, 15}},
        {"an older page asked before the oldest joins in front",
         [](ChannelMessages& l) {
             // The page is full, so the list can't tell that 1 is the first message. It still
             // offers another older page, asked before 1.
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.join_older_page(id(6), stretch(1, 5), page);
         },
         {range(1, 10), false, 10, 1}},
        {"a short older page reaches the oldest",
         [](ChannelMessages& l) {
             // Three messages where five were asked for: 3 is the oldest, and there is nothing
             // left to ask before it.
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.join_older_page(id(6), stretch(3, 5), page);
         },
         {range(3, 10), true, 10, std::nullopt}},
        {"an older page asked before a message no longer the oldest is dropped",
         [](ChannelMessages& l) {
             // After the first older page the oldest is 1. The repeated answer before 6 no longer
             // fits, and neither does the one before 9: being held is not enough, the message
             // asked before must still be the oldest.
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.join_older_page(id(6), stretch(1, 5), page);
             l.join_older_page(id(6), stretch(1, 5), page);
             l.join_older_page(id(9), stretch(4, 8), page);
         },
         {range(1, 10), false, 10, 1}},
        {"a long poll's answer after the cursor joins at the end, in order",
         [](ChannelMessages& l) {
             // The answer comes out of order and with 11 twice. The list sorts it and keeps one
             // copy, so 11, 12 and 13 follow 10 and the cursor becomes 13.
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.join_after(id(10), {posted(13), posted(11), posted(12), posted(11)}, 100);
         },
         {range(6, 13), false, 13, 6}},
        // A failed poll, then a burst: the sync's page (16 to 20) was left, and the poll's answer after
        // 10 brings everything in its place.
        {"a long poll's answer after a sync page was left",
         [](ChannelMessages& l) {
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.join_newest_page(stretch(16, 20), page, is_left);
             l.join_after(id(10), stretch(11, 20), 100);
         },
         {range(6, 20), false, 20, 6}},
        {"a long poll's answer after a message not held is dropped",
         [](ChannelMessages& l) {
             // The answer starts after 10, which this list does not hold. It is dropped whole,
             // even though 15 to 19 occur in both.
             l.join_newest_page(stretch(15, 19), page, replaces);
             l.join_after(id(10), stretch(11, 20), 100);
         },
         {range(15, 19), false, 19, 15}},
        {"a long poll without a cursor answers the newest: a newest page",
         [](ChannelMessages& l) {
             // The empty page leaves no cursor, so the poll asks after nothing. Its two messages
             // are judged against the limit of 100 as a page would be: 2 is short, so 1 is the
             // oldest.
             l.join_newest_page({}, page, replaces);
             l.join_after(std::nullopt, stretch(1, 2), 100);
         },
         {range(1, 2), true, 2, std::nullopt}},
        // A send's answer may have others' messages before it: the poll still asks after 10.
        {"a send's answer is shown in its place but not joined",
         [](ChannelMessages& l) {
             // Message 11 may exist on the server. Moving the cursor to 12 would make the next
             // poll skip it for good.
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.add_unjoined(posted(12));
         },
         {{6, 7, 8, 9, 10, 12}, false, 10, 6}},
        {"the poll then joins it with what lay between",
         [](ChannelMessages& l) {
             // Message 12 is already held when the poll brings it again. It stays a single entry
             // but now counts as joined, so the cursor can pass from 10 to 12.
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.add_unjoined(posted(12));
             l.join_after(id(10), stretch(11, 12), 100);
         },
         {range(6, 12), false, 12, 6}},
        // The first page was cut as the user left; the send's answer came: nothing is known, and no
        // page said anything is the oldest.
        {"a send's answer alone claims nothing",
         [](ChannelMessages& l) { l.add_unjoined(posted(12)); },
         {{12}, false, std::nullopt, std::nullopt}},
        {"a first page then places it",
         [](ChannelMessages& l) {
             // Despite is_left the page is taken, because nothing is joined yet: a lone unjoined
             // message is no stretch that the page could leave a gap after.
             l.add_unjoined(posted(12));
             l.join_newest_page(stretch(8, 12), page, is_left);
         },
         {range(8, 12), false, 12, 8}},
        {"unjoined messages before a page that starts the list go",
         [](ChannelMessages& l) {
             // Message 3 lies before the page's first, 8, and what stands between is unknown.
             // Keeping it would show a gap, and older pages asked before 8 can bring it back.
             l.add_unjoined(posted(3));
             l.join_newest_page(stretch(8, 12), page, is_left);
         },
         {range(8, 12), false, 12, 8}},
        {"a stream's message follows the newest joined one",
         [](ChannelMessages& l) {
             // While the stream is whole its next message directly follows the newest joined one,
             // so the cursor may move from 10 to 11 without a page.
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.add_newest(posted(11));
         },
         {range(6, 11), false, 11, 6}},
        {"after the stream broke off its messages are not joined",
         [](ChannelMessages& l) {
             // Messages 11 to 13 may have been missed during the break. From lose_stream() on,
             // add_newest() therefore only shows the message and leaves the cursor at 10.
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.lose_stream();
             l.add_newest(posted(14));
         },
         {{6, 7, 8, 9, 10, 14}, false, 10, 6}},
        {"until a newest page joins the list again",
         [](ChannelMessages& l) {
             // The page shares 10 with the list and so closes the possible gap. Stream messages
             // count as joined again, and 15 moves the cursor on from 14.
             l.join_newest_page(stretch(6, 10), page, replaces);
             l.lose_stream();
             l.join_newest_page(stretch(10, 14), page, replaces);
             l.add_newest(posted(15));
         },
         {range(6, 15), false, 15, 6}},
        {"keeping the newest forgets that the oldest was reached",
         [](ChannelMessages& l) {
             // The short page had reached the oldest, but dropping 1 makes that untrue. The list
             // must again offer an older page, now asked before 2.
             l.join_newest_page(stretch(1, 3), page, replaces);
             l.keep_newest(2);
         },
         {range(2, 3), false, 3, 2}},
    };
    // A fresh list for each row keeps one road from affecting the next, and the name in each
    // message tells which row failed.
    for (const auto& entry : cases) {
        ChannelMessages list;
        entry.roads(list);
        EXPECT_EQ(numbers(list), entry.expected.held) << entry.name;
        EXPECT_EQ(list.reaches_oldest(), entry.expected.reaches_oldest) << entry.name;
        // Compared as optionals, so a row expecting none fails if the list names any message at
        // all.
        const std::optional<Uuid> cursor = entry.expected.cursor ? std::optional(id(*entry.expected.cursor)) : std::nullopt;
        EXPECT_EQ(list.cursor(), cursor) << entry.name;
        const std::optional<Uuid> before =
            entry.expected.older_before ? std::optional(id(*entry.expected.older_before)) : std::nullopt;
        EXPECT_EQ(list.older_page_before(), before) << entry.name;
    }
}

// Two roads bring the same changed copy of message 8: the poll's answer must leave the held text
// alone, the newest page must put its own in place.
TEST(ConversationList, AFirstPagesCopyOfAMessageReplacesTheHeldOneOtherRoadsKeepIt) {
    auto edited = posted(8);
    edited.content = "as the page has it";
    ChannelMessages list;
    // The list begins at 6, so index 2 is message 8 in the checks below.
    list.join_newest_page(stretch(6, 10), page, UnjoinedPage::replaces);
    list.join_after(id(10), {edited, posted(11)}, 100);
    EXPECT_EQ(list[2].content, "message 8") << "the poll's copy of a message held is not taken";
    // All five messages are held by now, so the content changes while the added count stays 0.
    // Message 6 is not in the page but stays, since the page overlaps the list.
    const ListChange change = list.join_newest_page({posted(7), edited, posted(9), posted(10), posted(11)}, page,
                                                    UnjoinedPage::replaces);
    EXPECT_EQ(list[2].content, "as the page has it");
    EXPECT_EQ(change.added, 0u);
    EXPECT_EQ(numbers(list), range(6, 11));
}

TEST(ConversationList, EqualTimesAreOrderedById) {
    ChannelMessages list;
    // Both were posted at second 10 and arrive as 9, 4. Only the id can order them, and 7 must
    // then land between the two, not at the end.
    list.join_newest_page({message(9, 10), message(4, 10)}, page, UnjoinedPage::replaces);
    list.add_unjoined(message(7, 10));
    EXPECT_EQ(numbers(list), (std::vector<int>{4, 7, 9}));
}

TEST(ConversationList, WhatAChangeAddedIsCounted) {
    ChannelMessages list;
    list.join_newest_page(stretch(6, 10), page, UnjoinedPage::replaces);
    // Three messages are handed over, but 10 is already held, so only 11 and 12 count as added.
    const ListChange fresh = list.join_after(id(10), {posted(10), posted(11), posted(12)}, 100);
    EXPECT_TRUE(fresh.joined);
    EXPECT_EQ(fresh.added, 2u);
    EXPECT_TRUE(fresh.changed);
    // Nothing new comes with a message already held, so the change must report neither an addition
    // nor a difference.
    const ListChange again = list.join_after(id(12), {posted(11)}, 100);
    EXPECT_EQ(again.added, 0u);
    EXPECT_FALSE(again.changed);
    // Message 3 is not in the list, so there is no place to attach the answer and joined tells the
    // caller so.
    EXPECT_FALSE(list.join_after(id(3), stretch(4, 5), 100).joined);
}

}  // namespace
}  // namespace kestrion::gui::test
