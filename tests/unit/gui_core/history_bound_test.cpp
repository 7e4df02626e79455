// How much history the desktop keeps: the open conversation's newest few thousand while its view is at
// the newest, the cache entries of closed channels and conversations and of unknown conversations, and
// the version that tells the page of every change of the shown lists.

#include <algorithm>

#include "desktop_fixture.hpp"

namespace kestrion::gui::test {
namespace {

// Small enough that a list of eight overflows it and leaves 4 to 8, so each test can spell out
// what stays.
constexpr std::size_t small_bound = 5;

// Reads back the number that the fixture's id() stored in the last two bytes.
int number_of(const Uuid& uuid) { return uuid.bytes[15] | uuid.bytes[14] << 8; }

// A template because channel messages and direct messages have different record types; it needs
// only records with an id.
template <typename List>
std::vector<int> numbers_of(const List& list) {
    std::vector<int> numbers;
    for (const auto& record : list) numbers.push_back(number_of(record.id));
    return numbers;
}

std::vector<int> numbers_from(int first, int last) {
    std::vector<int> numbers;
    for (int number = first; number <= last; ++number) numbers.push_back(number);
    return numbers;
}

class HistoryBound : public DesktopTest {
protected:
    // The base SetUp creates the desktop, so it must run before the bound can be set on it.
    void SetUp() override {
        DesktopTest::SetUp();
        desktop->history_at_newest = small_bound;
    }
    // `count` messages numbered from 1, shown on the open channel and held in its cache entry.
    void open_channel_holding(int count, bool reaches_oldest = true) {
        // Writes the state directly instead of going through results. The shown list, its cache
        // entry and reached_oldest must agree, and all are set anew so that a loop can call this
        // again after an earlier row has changed them.
        desktop->screen = Screen::Channel(id(1));
        std::vector<protocol::Message> held;
        for (int number = 1; number <= count; ++number) held.push_back(message(number, number));
        desktop->messages = ChannelMessages(std::move(held), reaches_oldest);
        desktop->message_cache[id(1)] = desktop->messages;
        desktop->reached_oldest = reaches_oldest;
    }
    // The number serves as both id and time, so messages delivered by rising number are also in
    // order of time.
    void deliver_direct(int message_number, int conversation) {
        deliver(ResultData::DmMessage{dm_message(message_number, message_number, conversation, "peer")});
    }
};

// Of eight messages 1 to 3 are dropped, from the shown list and the cache entry alike. The claim
// to have reached the oldest must fall with them, or the user could not scroll back to them.
TEST_F(HistoryBound, AtTheNewestTheOpenChannelKeepsItsNewestMessagesAndCanPageTheRestAgain) {
    open_channel_holding(8);
    const auto version = desktop->shown_messages_version;
    desktop->keep_history_at_newest();
    EXPECT_EQ(numbers_of(desktop->messages), numbers_from(4, 8));
    EXPECT_EQ(numbers_of(desktop->message_cache[id(1)]), numbers_from(4, 8));
    EXPECT_FALSE(desktop->reached_oldest) << "the server still holds what was dropped";
    EXPECT_GT(desktop->shown_messages_version, version);

    // Scrolling up asks for the page before the oldest message kept, as for any older page.
    desktop->load_older_messages();
    EXPECT_TRUE(desktop->loading_older);
    // The request itself goes to the silent listener and stays unanswered, so the answer is handed
    // in here. It names message 4, the oldest kept, and therefore joins; the list may then exceed
    // the bound again.
    deliver(ResultData::OlderMessages{id(1), id(4), {message(1, 1), message(2, 2), message(3, 3)}});
    EXPECT_EQ(numbers_of(desktop->messages), numbers_from(1, 8));
}

// Trimming must do nothing at all here, so the version must stay as it was along with the list and
// its claim.
TEST_F(HistoryBound, NothingIsDroppedWhereItWouldLoseOrRepeatMessages) {
    struct Case {
        const char* name;
        int held;
        bool loading_older;
        std::size_t kept;
    };
    const Case cases[] = {
        {"within the bound", static_cast<int>(small_bound), false, small_bound},
        // The older page goes in front of the oldest shown message: without it there would be a gap.
        {"while an older page is on its way", 8, true, 8},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        open_channel_holding(entry.held);
        // Set in each round, also to false, because the desktop is shared by the rows.
        desktop->loading_older = entry.loading_older;
        const auto version = desktop->shown_messages_version;
        desktop->keep_history_at_newest();
        EXPECT_EQ(desktop->messages.size(), entry.kept);
        EXPECT_TRUE(desktop->reached_oldest);
        EXPECT_EQ(desktop->shown_messages_version, version);
    }
}

TEST_F(HistoryBound, TheOpenConversationKeepsItsNewestToo) {
    desktop->screen = Screen::Dm(id(7));
    // Arrivals alone do not trim the open conversation: all nine stay until
    // keep_history_at_newest() cuts them to 5 to 9, in the cache too.
    for (int number = 1; number <= 9; ++number) deliver_direct(number, 7);
    EXPECT_EQ(desktop->dm_messages.size(), 9u) << "the view may be far up: only the page bounds it";
    desktop->keep_history_at_newest();
    EXPECT_EQ(numbers_of(desktop->dm_messages), numbers_from(5, 9));
    EXPECT_EQ(numbers_of(desktop->dm_message_cache[id(7)]), numbers_from(5, 9));
}

TEST_F(HistoryBound, AClosedConversationKeepsItsNewestAsMessagesArrive) {
    // The conversation must be listed for its unread count to be seen. No screen shows it, so each
    // arrival trims its cache entry, while the count goes on to 9 with only five messages kept.
    desktop->dm_conversations = {protocol::DmConversation{id(7), "peer", "Peer", 0}};
    for (int number = 1; number <= 9; ++number) deliver_direct(number, 7);
    EXPECT_EQ(numbers_of(desktop->dm_message_cache[id(7)]), numbers_from(5, 9));
    EXPECT_EQ(desktop->dm_conversations[0].unread_count, 9u) << "each message still counts";
}

TEST_F(HistoryBound, AClosedChannelKeepsItsNewestAsMessagesArriveAndTheOpenOneAll) {
    struct Case {
        const char* name;
        // A function rather than a ready result, because deliver() moves its argument away and
        // each row delivers the arrival twice.
        std::function<ResultData()> arrival;   // message 9 of channel 1
    };
    const Case cases[] = {
        {"background sync",
         [] {
             SyncBundle bundle;
             bundle.channel_pages = {{id(1), {message(9, 9)}}};
             return ResultData{ResultData::BackgroundSync{std::move(bundle)}};
         }},
        {"prefetch", [] { return ResultData{ResultData::PrefetchedMessages{{{id(1), {message(9, 9)}}}}}; }},
        {"sent message", [] { return ResultData{ResultData::MessageSent{id(1), message(9, 9)}}; }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        open_channel_holding(8);
        // Setting the screen directly skips the trimming that leaving a channel does. The cache
        // entry still holds eight when message 9 arrives, so it is the arrival that cuts it to 5
        // to 9.
        desktop->screen = Screen::Channel(id(2));
        deliver(entry.arrival());
        EXPECT_EQ(numbers_of(desktop->message_cache[id(1)]), numbers_from(5, 9));

        // The same arrival with channel 1 open again: nine messages stay, since cutting the front
        // could remove what the user is reading.
        open_channel_holding(8);
        deliver(entry.arrival());
        EXPECT_EQ(numbers_of(desktop->message_cache[id(1)]), numbers_from(1, 9))
            << "the view may be far up: only the page bounds it";
    }
}

// Each way out of the channel must cut its cache entry from eight messages to 4 to 8, without
// waiting for a new message.
TEST_F(HistoryBound, AChannelLeftFarUpKeepsItsNewest) {
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"another channel opened", [&] { desktop->open_channel(id(2)); }},
        {"a conversation opened", [&] { desktop->open_dm(id(7)); }},
        {"a server opened", [&] { desktop->open_server(id(70)); }},
        {"back", [&] { desktop->go_back(); }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Gives go_back() a screen to return to, and clears what the earlier rows left in the
        // history.
        desktop->history = {Screen::Home()};
        open_channel_holding(8);
        entry.leave();
        EXPECT_EQ(numbers_of(desktop->message_cache[id(1)]), numbers_from(4, 8));
    }
}

TEST_F(HistoryBound, AnOlderPageAskedBeforeTheChannelWasLeftLeavesNoGap) {
    // Not having reached the oldest is what allows an older page to be asked for.
    open_channel_holding(8, false);
    desktop->load_older_messages();   // the page before message 1
    desktop->open_channel(id(2));
    desktop->open_channel(id(1));     // its newest only, 4 to 8
    // The answer belongs before message 1, but the list now starts at 4. Joining it would put
    // times -2 and -1 right in front of 4, with 1 to 3 missing and no sign of it.
    deliver(ResultData::OlderMessages{id(1), id(1), {message(20, -2), message(21, -1)}});
    EXPECT_EQ(numbers_of(desktop->messages), numbers_from(4, 8)) << "the page would stand before a gap";
    desktop->load_older_messages();
    EXPECT_TRUE(desktop->loading_older) << "asked again from the oldest message kept";
}

TEST_F(HistoryBound, AChannelGoneBackToPagesItsOlderMessagesAgain) {
    constexpr int first_kept = 101;
    // Both ends count, so the cache holds one message more than a page.
    constexpr int newest = first_kept + message_page_size;
    std::vector<protocol::Message> cached;
    for (int number = first_kept; number <= newest; ++number) cached.push_back(message(number, number));
    desktop->message_cache[id(1)] = ChannelMessages(std::move(cached));
    desktop->history = {Screen::Channel(id(1))};
    desktop->screen = Screen::Dm(id(7));
    desktop->reached_oldest = true;   // of the short conversation left
    // The flag left by the conversation says there is nothing older. Going back has to replace it
    // with what holds for the channel's list, or no older page would be asked for.
    desktop->go_back();
    EXPECT_EQ(numbers_of(desktop->messages), numbers_from(first_kept, newest));
    desktop->load_older_messages();
    EXPECT_TRUE(desktop->loading_older) << "the messages before the oldest cached are the server's to send again";
}

TEST_F(HistoryBound, OnlyTheLatestNamedUnknownConversationsKeepTheirMessages) {
    // Four more than may stay, so four entries have to go. Conversation 100 is the earliest named
    // but is open, so dropping begins with 101.
    constexpr int named = static_cast<int>(kept_unknown_conversations) + 4;
    desktop->screen = Screen::Dm(id(100));   // the first one named, open: it stays
    for (int conversation = 100; conversation < 100 + named; ++conversation) deliver_direct(conversation, conversation);
    EXPECT_EQ(desktop->dm_message_cache.size(), kept_unknown_conversations);
    EXPECT_TRUE(desktop->dm_message_cache.contains(id(100)));
    EXPECT_FALSE(desktop->dm_message_cache.contains(id(101)));
    EXPECT_TRUE(desktop->dm_message_cache.contains(id(100 + named - 1)));

    // Once the list holds a conversation it is no longer one of the unknown ones.
    const int listed = 100 + named - 1;
    // Listing the last one named takes it out of the limit, so a second wave of unknown
    // conversations can't push it out.
    deliver(ResultData::DmConversations{{protocol::DmConversation{id(listed), "peer", "Peer", 0}}});
    // Starting at 200 makes these new conversations as long as the first wave has at most 100.
    for (int conversation = 200; conversation < 200 + named; ++conversation) deliver_direct(conversation, conversation);
    EXPECT_TRUE(desktop->dm_message_cache.contains(id(listed)));
    EXPECT_TRUE(desktop->dm_message_cache.contains(id(100)));
    // The limit covers the unknown ones, the open conversation 100 among them; the one extra entry
    // is the listed conversation.
    EXPECT_EQ(desktop->dm_message_cache.size(), kept_unknown_conversations + 1);
}

TEST_F(HistoryBound, EveryChangeOfTheShownListsRaisesTheirVersion) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // The rows run in order on one desktop and build on each other: the direct message needs
    // conversation 7 opened by the row before it, and going back needs the screens opened earlier.
    // The generation is read when its row runs, not when the table is built.
    const Case cases[] = {
        {"first page", [&] { deliver(ResultData::Messages{id(1), {message(30, 30)}}); }},
        {"older page", [&] { deliver(ResultData::OlderMessages{id(1), id(1), {message(31, 0)}}); }},
        {"live messages",
         [&] { deliver(ResultData::LiveMessages{{message(32, 40)}, desktop->generation, id(1), {}}); }},
        {"sent message", [&] { deliver(ResultData::MessageSent{id(1), message(33, 50)}); }},
        {"channel opened", [&] { desktop->open_channel(id(1)); }},
        {"conversation opened", [&] { desktop->open_dm(id(7)); }},
        {"direct message", [&] { deliver_direct(34, 7); }},
        {"first pages of conversations",
         [&] { deliver(ResultData::DmMessagesByConversation{{{id(7), {dm_message(35, 1, 7, "peer")}}}}); }},
        {"back", [&] { desktop->go_back(); }},
    };
    open_channel_holding(3);
    for (const auto& entry : cases) {
        // Read anew before each change, so a rise caused by an earlier row can't hide one that
        // raises nothing.
        const auto version = desktop->shown_messages_version;
        entry.change();
        EXPECT_GT(desktop->shown_messages_version, version) << entry.name;
    }
}

}  // namespace
}  // namespace kestrion::gui::test
