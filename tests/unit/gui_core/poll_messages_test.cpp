// Servers, channels and messages as the result loop merges them.

#include <algorithm>

#include "desktop_fixture.hpp"
#include "gui/desktop/settings_files.hpp"

namespace kestrion::gui::test {
namespace {

// Checks how server lists, channel lists and message pages change what the desktop shows and what
// it caches. Results are handed over with deliver, and the tests compare the open list with the
// cached copy for the same channel or conversation, since a merge has to leave both alike. Channel
// messages come by several paths (first page, older page, prefetch, long poll, a send), and an id
// reached by more than one path must appear once, in time order. Whether a result is applied
// depends on the current screen, the selected server and, for long polls, the generation, so the
// tests set these before delivering.
std::vector<int> ids_of(const auto& list) {
    std::vector<int> result;
    // Test ids keep their number in the last two bytes, high byte first: 1 and 44 give 1 << 8 | 44
    // = 300. The shift binds tighter than the bitwise or, so no parentheses are needed.
    for (const auto& record : list) result.push_back(record.id.bytes[15] | record.id.bytes[14] << 8);
    return result;
}

TEST(UniqueMessages, FirstOfEachIdWinsThenStableOrderByTimeThenId) {
    struct Case {
        const char* name;
        std::vector<protocol::Message> input;
        // The expected contents may stay empty, and then only the ids are compared.
        std::vector<int> ids;
        std::vector<std::string> contents;
    };
    auto with_content = [](protocol::Message m, std::string content) {
        m.content = std::move(content);
        return m;
    };
    // In the last case id 5 comes first with time 50 and again with time 1. Keeping the first copy
    // places it after message 6, which has time 10; keeping the later one would give 5, 6.
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"by time", {message(1, 30), message(2, 10), message(3, 20)}, {2, 3, 1}, {}},
        {"equal times by id", {message(9, 10), message(4, 10), message(7, 10)}, {4, 7, 9}, {}},
        {"first occurrence wins whatever its fields",
         {with_content(message(5, 50), "first"), message(6, 10), with_content(message(5, 1), "later")},
         {6, 5},
         {"message 6", "first"}},
    };
    for (const auto& entry : cases) {
        const auto result = unique_messages(entry.input);
        EXPECT_EQ(ids_of(result), entry.ids) << entry.name;
        if (!entry.contents.empty()) {
            std::vector<std::string> contents;
            for (const auto& m : result) contents.push_back(m.content);
            EXPECT_EQ(contents, entry.contents) << entry.name;
        }
    }
}

TEST(UniqueMessages, DirectMessagesFollowTheSameRule) {
    // Id 3 appears at time 5 and again at time 1. The first copy stays, ties with id 2 at time 5,
    // and the lower id goes first; keeping the second copy would turn the order round.
    const auto result = unique_dm_messages({dm_message(3, 5, 1, "a"), dm_message(2, 5, 1, "a"), dm_message(3, 1, 1, "a")});
    EXPECT_EQ(ids_of(result), (std::vector<int>{2, 3}));
}

class PollMessages : public DesktopTest {
protected:
    // Channel 1 open, showing and holding `held` as pages left it.
    void show_channel(std::vector<protocol::Message> held, bool reaches_oldest = false) {
        desktop->screen = Screen::Channel(id(1));
        desktop->messages = ChannelMessages(std::move(held), reaches_oldest);
        // The open list and the cached one are separate copies, so both are set. Otherwise a test
        // could not tell a merge that reached both from one that reached only the list shown.
        desktop->message_cache[id(1)] = desktop->messages;
    }
};

std::vector<protocol::Message> page_of(int count, int first_id = 1, std::int64_t first_time = 100) {
    std::vector<protocol::Message> page;
    // Ids and times rise together, one by one: page_of(3, 200) gives ids 200 to 202 at times 100
    // to 102.
    for (int index = 0; index < count; ++index) page.push_back(message(first_id + index, first_time + index));
    return page;
}

TEST_F(PollMessages, AFirstPageJoinsWhatIsShownOrReplacesItAndTellsWhetherOlderPagesExist) {
    struct Case {
        const char* name;
        std::vector<protocol::Message> page;
        std::size_t shown;
        bool reached_oldest;
    };
    auto twenty_with_duplicate = page_of(20);
    // Id 4 is now in the page twice, leaving 19 distinct messages out of the 20 received.
    twenty_with_duplicate[19] = twenty_with_duplicate[3];
    // Ids 202 to 221, so that only 202 is also on screen.
    auto twenty_sharing_one = page_of(20, 202, 102);
    // Twenty messages make a full page, so older ones may exist, and the count is taken before
    // duplicates go. A full page that shares nothing with the list may leave a gap between the
    // two, so it replaces the list. One shared message proves they touch, and a shorter page is
    // the entire history, so both of these are merged.
    const Case cases[] = {
        // Three messages, 200 to 202, are shown before each page.
        {"twenty sharing none replace them; counted before de-duplication", twenty_with_duplicate, 19, false},
        {"twenty sharing one join them", twenty_sharing_one, 2 + 20, false},
        {"nineteen are the whole history and join anything", page_of(19), 19 + 3, true},
        {"empty", {}, 0 + 3, true},
    };
    for (const auto& entry : cases) {
        desktop->channels = {channel(1, "text")};
        desktop->channels[0].unread_count = 7;
        // Set up again for every case, since the previous page changed both the list and the
        // cache.
        show_channel(page_of(3, 200));
        deliver(ResultData::Messages{id(1), entry.page});
        EXPECT_EQ(desktop->messages.size(), entry.shown) << entry.name;
        // Only times are compared here, because the nineteen-message page and the messages shown
        // both use times 100 to 102.
        EXPECT_TRUE(std::is_sorted(desktop->messages.begin(), desktop->messages.end(),
                                   [](const auto& a, const auto& b) { return a.created_at < b.created_at; }));
        EXPECT_EQ(desktop->reached_oldest, entry.reached_oldest) << entry.name;
        EXPECT_EQ(ids_of(desktop->message_cache.at(id(1))), ids_of(desktop->messages)) << entry.name;
        // The first page of the open channel also clears the 7 unread messages set above.
        EXPECT_EQ(desktop->channels[0].unread_count, 0u) << entry.name;
    }
}

// Going back to that channel then shows it at once, instead of a list nothing will ever fill.
TEST_F(PollMessages, APageForAChannelNoLongerOpenIsKeptButNotShown) {
    desktop->screen = Screen::Channel(id(2));
    deliver(ResultData::Messages{id(1), page_of(5)});
    // The open channel is 2, so the page for channel 1 must not reach the list on screen.
    EXPECT_TRUE(desktop->messages.empty());
    EXPECT_EQ(desktop->message_cache.at(id(1)).size(), 5u);
    // Five messages are fewer than a full page, so the cached list already knows that it goes back
    // to the start.
    EXPECT_TRUE(desktop->message_cache.at(id(1)).reaches_oldest());
    EXPECT_FALSE(desktop->watched_channel) << "only the channel shown is polled";
}

// Messages shown while the page was on its way (from the long poll or a send) are merged, not dropped.
TEST_F(PollMessages, AFirstPageKeepsWhatWasShownMeanwhile) {
    // Same id and time with other content, to tell the page's copy from the one shown.
    auto edited = [](protocol::Message m) {
        m.content = "as the page has it";
        return m;
    };
    struct Case {
        const char* name;
        std::vector<protocol::Message> shown;
        std::vector<protocol::Message> page;
        std::vector<int> ids;
        // Left empty where the content does not matter; the check below is then skipped.
        std::string first_content = "";
    };
    // The pages are all short, so they join the list instead of replacing it. Message 5 at time 50
    // is therefore kept although the page lacks it, and lands before message 1 at time 100.
    const Case cases[] = {
        {"a newer message from the long poll", {message(9, 300)}, {message(1, 100), message(2, 200)}, {1, 2, 9}},
        {"one the page also holds, once", {message(2, 200), message(9, 300)}, {message(1, 100), message(2, 200)},
         {1, 2, 9}},
        {"an older one absent from the page keeps its place", {message(5, 50)}, {message(1, 100)}, {5, 1}},
        {"the page's copy wins", {message(1, 100)}, {edited(message(1, 100))}, {1}, "as the page has it"},
        {"nothing shown", {}, {message(2, 200), message(1, 100)}, {1, 2}},
    };
    for (const auto& entry : cases) {
        show_channel(entry.shown);
        deliver(ResultData::Messages{id(1), entry.page});
        EXPECT_EQ(ids_of(desktop->messages), entry.ids) << entry.name;
        // The cache must end up the same, or leaving the channel and coming back would lose the
        // merged messages.
        EXPECT_EQ(ids_of(desktop->message_cache.at(id(1))), entry.ids) << entry.name;
        if (!entry.first_content.empty()) {
            EXPECT_EQ(desktop->messages.front().content, entry.first_content);
        }
    }
}

TEST_F(PollMessages, AChannelListOpensTheRestoredOrFirstTextChannel) {
    struct Case {
        const char* name;
        std::optional<Uuid> restore_channel;
        std::vector<protocol::Channel> list;
        std::optional<Screen> opened;
    };
    // The restored channel is opened only if the list still has it and its kind is exactly "text".
    // Otherwise the first text channel in list order is taken, and with none the screen stays as
    // it was.
    const Case cases[] = {
        {"the restored text channel", id(12), {channel(11, "text"), channel(12, "text")}, Screen::Channel(id(12))},
        {"a restored voice channel opens the first text one",
         id(10),
         {channel(10, "voice"), channel(11, "text"), channel(12, "text")},
         Screen::Channel(id(11))},
        {"a restored channel that is gone", id(99), {channel(10, "voice"), channel(12, "text")}, Screen::Channel(id(12))},
        {"no channel to restore", std::nullopt, {channel(13, "text")}, Screen::Channel(id(13))},
        {"kind compared exactly", std::nullopt, {channel(13, "Text"), channel(14, "text")}, Screen::Channel(id(14))},
        {"no text channel opens nothing", id(10), {channel(10, "voice")}, std::nullopt},
    };
    for (const auto& entry : cases) {
        // Each case has to begin on Home, because a channel opened by the previous case would keep
        // the list from opening another.
        desktop->screen = Screen::Home();
        desktop->selected_server = id(50);
        // The target names the same server as the selection and the list; the next test covers
        // targets and lists that do not match.
        desktop->restore_target = RestoreTarget{id(50), entry.restore_channel};
        deliver(ResultData::Channels{id(50), entry.list});
        EXPECT_EQ(desktop->channels.size(), entry.list.size()) << entry.name;
        // The target is used up even when no channel could be opened, so a later list cannot act
        // on it.
        EXPECT_FALSE(desktop->restore_target) << entry.name;
        EXPECT_EQ(desktop->screen, entry.opened.value_or(Screen::Home())) << entry.name;
    }
}

TEST_F(PollMessages, AChannelListOfAnotherServerIsDroppedAndKeepsTheRestoreTarget) {
    desktop->selected_server = id(50);
    desktop->restore_target = RestoreTarget{id(50), id(12)};
    // Server 50 is selected, so a list for 51 changes nothing, and the target waits for the list
    // it belongs to.
    deliver(ResultData::Channels{id(51), {channel(12, "text")}});
    EXPECT_TRUE(desktop->channels.empty());
    EXPECT_EQ(desktop->restore_target, (RestoreTarget{id(50), id(12)}));

    // Now the list is for the selected server and is stored, but the target belongs to server 52.
    // It is kept, and no channel is opened.
    desktop->restore_target = RestoreTarget{id(52), id(12)};
    deliver(ResultData::Channels{id(50), {channel(12, "text")}});
    EXPECT_EQ(desktop->channels.size(), 1u);
    EXPECT_EQ(desktop->restore_target, (RestoreTarget{id(52), id(12)}));
    EXPECT_EQ(desktop->screen, Screen::Home());
}

TEST_F(PollMessages, AVanishedServerWhileAChannelIsOpenGoesHomeWithTheGenerationTwoHigher) {
    struct Case {
        const char* name;
        Uuid vanished;
        std::vector<protocol::ServerSummary> list;
        std::optional<Uuid> selected_after;
    };
    // Neither list holds the vanished server; the cases differ in whether another one is there to
    // take its place.
    const Case cases[] = {
        {"the first server of the new list is opened", id(60), {server(61), server(62)}, id(61)},
        {"an empty list selects none", id(63), {}, std::nullopt},
    };
    for (const auto& entry : cases) {
        // Every case pushes channel 1 onto the history, so entries left from the first would break
        // the exact comparison below.
        desktop->history.clear();
        desktop->selected_server = entry.vanished;
        desktop->screen = Screen::Channel(id(1));
        desktop->channels = {channel(1, "text")};
        desktop->messages = ChannelMessages(page_of(2));
        // A long poll is marked as running for the channel, so that the test can see the mark go
        // when the screen closes.
        desktop->watched_channel = id(1);
        desktop->generation = 10;
        desktop->pending_jobs = 0;
        deliver(ResultData::LiveServers{entry.list});
        // From 10 to 12: a long-poll answer that still carries generation 10 no longer matches and
        // will be dropped.
        EXPECT_EQ(desktop->generation, 12u) << entry.name;
        EXPECT_EQ(desktop->screen, Screen::Home()) << entry.name;
        // The closed channel goes onto the history as with any other change of screen.
        EXPECT_EQ(desktop->history, std::vector<Screen>{Screen::Channel(id(1))}) << entry.name;
        EXPECT_FALSE(desktop->watched_channel) << entry.name;
        EXPECT_TRUE(desktop->messages.empty()) << entry.name;
        EXPECT_TRUE(desktop->channels.empty()) << entry.name;
        EXPECT_EQ(desktop->selected_server, entry.selected_after) << entry.name;
        // No channel list is asked of the vanished server (its refusal would cover why the windows
        // closed); one is for the newly opened server, beside the read of its members.
        EXPECT_EQ(desktop->pending_jobs, entry.selected_after ? 2u : 0u) << entry.name;
    }
}

TEST_F(PollMessages, TheLastLocationServerWinsTheAutomaticSelection) {
    // Server 62 comes second in the list below, so selecting it shows that the last location beats
    // the list's order.
    desktop->last_location = LastLocation{id(62), std::nullopt, {}};
    deliver(ResultData::Servers{{server(61), server(62)}});
    EXPECT_EQ(desktop->selected_server, id(62));
    // Server 62 is missing from this list, yet it stays selected. A Servers value does not close a
    // vanished server as LiveServers does in the test above.
    deliver(ResultData::Servers{{server(63)}});
    EXPECT_EQ(desktop->selected_server, id(62)) << "a selected server is left alone";
}

// A server's channel opens only while the user is still on the Home screen its choice left: one who
// went elsewhere before the lists came stays there, with the server selected.
TEST_F(PollMessages, TheAutomaticSelectionLeavesAScreenTheUserWentTo) {
    struct Case {
        // An empty optional means the user stayed where they were at that point.
        const char* name;
        std::optional<Screen> before_servers;    // where the user went before the server list came
        std::optional<Screen> before_channels;   // ... before the channel list came
        Screen expected;
    };
    const Case cases[] = {
        {"still on Home", std::nullopt, std::nullopt, Screen::Channel(id(3))},
        {"Settings before the server list", Screen::Settings(), std::nullopt, Screen::Settings()},
        {"Settings before the channel list", std::nullopt, Screen::Settings(), Screen::Settings()},
        {"a conversation before the server list", Screen::DirectMessages(), std::nullopt, Screen::DirectMessages()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh desktop for each case, because an already selected server would stop the
        // automatic selection.
        desktop = std::make_unique<Desktop>(silent.url(), SigningKey::generate(), world.services());
        wait_for_restore(*desktop);
        world.settle_audio_listing(*desktop);
        // Written by hand only after the restore has been waited for. Channel 3 comes second in
        // the list below, so opening it shows that the remembered channel was used and not simply
        // the first.
        desktop->last_location = LastLocation{id(62), id(3), {id(3)}};
        // The screen is set directly, which adds nothing to the history, so any entry found later
        // must come from the selection.
        if (c.before_servers) desktop->screen = *c.before_servers;
        deliver(ResultData::Servers{{server(61), server(62)}});
        EXPECT_EQ(desktop->selected_server, id(62)) << "the server is selected all the same";
        if (c.before_channels) desktop->screen = *c.before_channels;
        deliver(ResultData::Channels{id(62), {channel(2, "text"), channel(3, "text")}});
        EXPECT_EQ(desktop->screen, c.expected);
        EXPECT_EQ(desktop->channels.size(), 2u) << "the sidebar shows the server's channels";
        // Used up even when the channel was not opened, so a later channel list cannot pull the
        // user away from the screen they chose.
        EXPECT_FALSE(desktop->restore_target);
        if (c.expected != Screen::Channel(id(3))) {
            EXPECT_TRUE(desktop->history.empty()) << "nothing was pushed for the user's Back";
        }
    }
    // A server the user opened goes on to its channel while the user waits on Home for it, and leaves
    // a page the user asked for meanwhile.
    for (const bool went_elsewhere : {false, true}) {
        SCOPED_TRACE(went_elsewhere ? "went to Settings meanwhile" : "waited on Home");
        desktop->last_location = LastLocation{id(61), id(2), {id(2)}};
        // Opening a server goes to Home first and leaves the channel to the list that arrives
        // later.
        desktop->open_server(id(61));
        EXPECT_EQ(desktop->screen, Screen::Home());
        if (went_elsewhere) desktop->screen = Screen::Settings();
        deliver(ResultData::Channels{id(61), {channel(2, "text")}});
        EXPECT_EQ(desktop->screen, went_elsewhere ? Screen::Settings() : Screen::Channel(id(2)));
        // Puts the second round on Home again, whichever screen the first one ended on or went
        // back to.
        desktop->go_back();
        desktop->screen = Screen::Home();
    }
}

TEST_F(PollMessages, AStaleLongPollAnswerIsDroppedAndKeepsTheMarker) {
    desktop->screen = Screen::Channel(id(1));
    desktop->generation = 5;
    desktop->watched_channel = id(1);
    // Right channel, but generation 4 while the desktop is at 5.
    deliver(ResultData::LiveMessages{{message(1, 10)}, 4, id(1), std::nullopt});
    // Current generation, but for channel 2 while channel 1 is being watched. Both have to match
    // before messages are taken.
    deliver(ResultData::LiveMessages{{message(2, 10)}, 5, id(2), std::nullopt});
    deliver(ResultData::WatchFailed{"old failure", 4});
    EXPECT_TRUE(desktop->messages.empty());
    // The mark stands for the poll still running; clearing it on a stale answer would let a second
    // poll start beside the first.
    EXPECT_EQ(desktop->watched_channel, id(1));
    EXPECT_FALSE(desktop->status);
    EXPECT_EQ(world.sound->plays(), 0);

    // The same kind of failure at the current generation is believed: the mark goes, so polling
    // can start again, and the reason is shown.
    deliver(ResultData::WatchFailed{"server returned 502 Bad Gateway: ", 5});
    EXPECT_FALSE(desktop->watched_channel);
    EXPECT_EQ(desktop->status, "server returned 502 Bad Gateway: ");
}

TEST_F(PollMessages, ALongPollAnswerAddsNewMessagesInOrderWithOneSoundPerBatch) {
    show_channel({message(1, 10)});
    // The batch repeats message 1, already shown, brings 3 before 2 and holds 3 twice. Two
    // messages are new, and the list must end as 1, 2, 3.
    desktop->result_sender.send(ResultData::LiveMessages{{message(1, 10), message(3, 30), message(2, 20), message(3, 30)}, 0, id(1), id(1)});
    // Queued behind the batch and taken by the same poll, this notice must not add a second sound.
    desktop->result_sender.send(ResultData::Notice{"Server renamed"});
    desktop->poll();
    EXPECT_EQ(ids_of(desktop->messages), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ids_of(desktop->message_cache.at(id(1))), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(world.sound->plays(), 1);
    // The cursor follows the merged order and not the order of arrival; one left at an earlier
    // message would have the next poll bring the same messages again.
    EXPECT_EQ(desktop->messages.cursor(), id(3)) << "the next poll asks after the newest";
}

TEST_F(PollMessages, NoSoundWhenSoundEffectsAreOff) {
    // The setting silences the sound only, and the message is still added.
    desktop->voice_settings.sound_effects = false;
    desktop->screen = Screen::Channel(id(1));
    deliver(ResultData::LiveMessages{{message(3, 30)}, 0, id(1), std::nullopt});
    EXPECT_EQ(desktop->messages.size(), 1u);
    EXPECT_EQ(world.sound->plays(), 0);
}

TEST_F(PollMessages, AnOlderPageGoesInFrontWithoutTheMessagesAlreadyShown) {
    show_channel({message(5, 50), message(6, 60)});
    desktop->loading_older = true;
    // The page asked for what lies before message 5, yet it is unsorted and holds 5 again. The
    // merge sorts it and keeps a single copy.
    deliver(ResultData::OlderMessages{id(1), id(5), {message(4, 40), message(5, 50), message(3, 30)}});
    EXPECT_EQ(ids_of(desktop->messages), (std::vector<int>{3, 4, 5, 6}));
    // Three messages are less than a full page, so there is nothing older left to ask for.
    EXPECT_TRUE(desktop->reached_oldest);
    EXPECT_FALSE(desktop->loading_older);
    EXPECT_EQ(ids_of(desktop->message_cache.at(id(1))), (std::vector<int>{3, 4, 5, 6}));

    desktop->screen = Screen::Home();
    desktop->loading_older = true;
    // Set back to false so that the next page, which is short too, would be seen to change it by
    // mistake.
    desktop->reached_oldest = false;
    // With Home on screen, the page for channel 1 may end the loading flag, but it must not touch
    // the list or the mark of the oldest message.
    deliver(ResultData::OlderMessages{id(1), id(3), {message(2, 20)}});
    EXPECT_FALSE(desktop->loading_older) << "cleared even for a channel left";
    EXPECT_FALSE(desktop->reached_oldest);
    EXPECT_EQ(desktop->messages.size(), 4u);
}

TEST_F(PollMessages, ASentMessageIsAddedOnceWithoutSound) {
    desktop->screen = Screen::Channel(id(1));
    deliver(ResultData::MessageSent{id(1), message(7, 70)});
    // The same message can come back both from the send and from the long poll, so a second copy
    // has to change nothing.
    deliver(ResultData::MessageSent{id(1), message(7, 70)});
    EXPECT_EQ(desktop->messages.size(), 1u);
    // There was no cached list for this channel before; the first send made one, and the second
    // added nothing to it.
    EXPECT_EQ(desktop->message_cache.at(id(1)).size(), 1u);
    EXPECT_EQ(world.sound->plays(), 0);
}

TEST_F(PollMessages, ADirectMessageArrivingTwiceIsAppliedOnce) {
    desktop->screen = Screen::Dm(id(30));
    desktop->pending_jobs = 5;
    const auto incoming = dm_message(8, 80, 30, "friend-key");
    // Conversation 30 is on screen, so the first arrival is shown, played and marked as read; the
    // second does none of these.
    deliver(ResultData::DmMessage{incoming});
    deliver(ResultData::DmMessage{incoming});
    EXPECT_EQ(desktop->dm_messages.size(), 1u);
    EXPECT_EQ(desktop->dm_message_cache.at(id(30)).size(), 1u);
    EXPECT_EQ(world.sound->plays(), 1);
    // 5 - 2 + 1 = 4. A read mark for the second arrival as well would leave 5.
    EXPECT_EQ(desktop->pending_jobs, 4u) << "two values taken, one read mark started";
}

TEST_F(PollMessages, ADirectMessageElsewhereRaisesTheUnreadCountOrReloadsTheList) {
    // The last number is the unread count, which starts at 4.
    desktop->dm_conversations = {protocol::DmConversation{id(30), "friend-key", "Friend", 0, 4}};
    desktop->pending_jobs = 0;
    deliver(ResultData::DmMessage{dm_message(8, 80, 30, "friend-key")});
    EXPECT_EQ(desktop->dm_conversations[0].unread_count, 5u);
    // The count began at zero and the value could not lower it further, so zero here means that no
    // job was started for a conversation already listed.
    EXPECT_EQ(desktop->pending_jobs, 0u);

    // Conversation 31 is not in the list, so there is no count to raise and the list has to be
    // fetched again.
    deliver(ResultData::DmMessage{dm_message(9, 90, 31, "stranger-key")});
    EXPECT_EQ(desktop->dm_conversations[0].unread_count, 5u);
    EXPECT_EQ(desktop->pending_jobs, 1u) << "the conversation list is reloaded";

    // Sent with the desktop's own key, as when the user writes from another device.
    deliver(ResultData::DmMessage{dm_message(10, 95, 30, desktop->own_public_key())});
    EXPECT_EQ(desktop->dm_conversations[0].unread_count, 5u) << "own messages are not unread";
    // One sound each for the friend's and the stranger's message, and none for the user's own.
    EXPECT_EQ(world.sound->plays(), 2);
}

TEST_F(PollMessages, FirstPagesOfConversationsMergeIntoTheCache) {
    desktop->screen = Screen::Dm(id(30));
    desktop->dm_messages = DirectMessages({dm_message(2, 20, 30, "a")});
    // The cache begins as a copy of the shown list, as it would after the conversation was opened.
    desktop->dm_message_cache[id(30)] = desktop->dm_messages;
    // One value carries pages for two conversations. The page for 30 is merged into the open list,
    // where message 2 must not be doubled, and the page for 31 goes to the cache alone.
    deliver(ResultData::DmMessagesByConversation{{{id(30), {dm_message(1, 10, 30, "a"), dm_message(2, 20, 30, "a")}},
                                                  {id(31), {dm_message(3, 5, 31, "b")}}}});
    EXPECT_EQ(ids_of(desktop->dm_messages), (std::vector<int>{1, 2}));
    // The short page of the open conversation sets this mark.
    EXPECT_TRUE(desktop->reached_oldest);
    EXPECT_EQ(desktop->dm_message_cache.at(id(31)).size(), 1u);
}

TEST_F(PollMessages, PrefetchedPagesGoIntoTheListOfTheirChannelShownOrNot) {
    show_channel({message(3, 30)});
    // Message 3 is both shown and prefetched. Channel 1's page therefore joins the open list as
    // well as the cache, while channel 2 only gets a cached list.
    deliver(ResultData::PrefetchedMessages{{{id(1), {message(2, 20), message(3, 30)}}, {id(2), {message(4, 40)}}}});
    EXPECT_EQ(ids_of(desktop->messages), (std::vector<int>{2, 3}));
    EXPECT_EQ(ids_of(desktop->message_cache.at(id(1))), (std::vector<int>{2, 3}));
    EXPECT_EQ(desktop->message_cache.at(id(2)).size(), 1u);
}

TEST_F(PollMessages, AStartedConversationIsAddedOnceAndOpened) {
    const protocol::DmConversation conversation{id(40), "peer", "Peer", 0, 0};
    deliver(ResultData::DmStarted{conversation});
    // The second answer finds the conversation already listed and leaves it open.
    deliver(ResultData::DmStarted{conversation});
    EXPECT_EQ(desktop->dm_conversations.size(), 1u);
    EXPECT_EQ(desktop->screen, Screen::Dm(id(40)));
}

TEST_F(PollMessages, AConversationListStartsTheFirstPagesJobEvenWhenEmpty) {
    // Applied without the loop: a job with nothing to fetch answers at once, and a poll running while it
    // does would take that answer too.
    desktop->apply(ResultData::DmConversations{{}});
    // The one job counted is the read of first pages, started although the list names no
    // conversation.
    EXPECT_EQ(desktop->pending_jobs, 1u);
    // Takes the job's answer, so that an error from asking for no pages at all would show in the
    // status below.
    poll_until_idle();
    EXPECT_FALSE(desktop->status) << "the job answered with its empty pages, not an error";
}

}  // namespace
}  // namespace kestrion::gui::test
