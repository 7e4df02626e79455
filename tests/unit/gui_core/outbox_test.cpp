// The outbox's rules without a server: which of a list's messages is the stored copy of an outgoing
// one, the claims that keep two messages from taking one copy, the status count, the file kept for the
// next start, and what the result loop does with a send's answer and failure.
#include <algorithm>
#include <fstream>

#include "desktop_fixture.hpp"
#include "gui/desktop/settings_files.hpp"
#include "gui/desktop/stored_copy.hpp"
#include "gui/desktop/unsent_messages_file.hpp"

namespace kestrion::gui::test {
namespace {

constexpr std::int64_t began = 1'750'000'000;
const std::string own = "own-key";

protocol::Message stored(int message_id, std::string sender, std::string content, std::int64_t created_at = began) {
    protocol::Message result = message(message_id, created_at);
    result.sender_key = std::move(sender);
    result.content = std::move(content);
    return result;
}

protocol::Message with_file(protocol::Message message, std::string name) {
    message.content.clear();
    message.attachment = protocol::Attachment{.id = id(99), .filename = std::move(name), .content_type = "text/plain"};
    return message;
}

TEST(StoredCopy, IsTheFirstOwnMessageOfTheSameTextAfterTheAttemptBegan) {
    const OutgoingMessage text{.text = "hello", .after = id(2), .began_stamp = began};
    const OutgoingMessage text_after_nothing{.text = "hello", .began_stamp = began};
    const OutgoingMessage text_in_empty{.text = "hello", .began_empty = true};
    const OutgoingMessage text_from_nowhere{.text = "hello"};
    const OutgoingMessage file{.file = "/home/ada/notes.txt", .after = id(2), .began_stamp = began};
    struct Case {
        const char* name;
        const OutgoingMessage& outgoing;
        std::vector<protocol::Message> list;
        std::unordered_set<Uuid> claimed;
        std::optional<int> copy;
    };
    const Case cases[] = {
        {"after the cursor", text, {stored(2, own, "hello"), stored(3, "other", "hello"), stored(4, own, "hello")}, {}, 4},
        {"before the cursor it is an older message", text, {stored(1, own, "hello"), stored(2, own, "x")}, {}, {}},
        {"the cursor itself is not after it", text, {stored(2, own, "hello")}, {}, {}},
        {"a cursor the list no longer holds: stamped from the attempt on", text, {stored(5, own, "hello")}, {}, 5},
        {"a cursor the list no longer holds: stamped before the attempt", text, {stored(5, own, "hello", began - 1)}, {}, {}},
        {"no cursor: the whole list", text_after_nothing, {stored(1, own, "hello")}, {}, 1},
        {"another text", text, {stored(2, own, "x"), stored(3, own, "hello!")}, {}, {}},
        {"claimed by another outgoing message", text, {stored(2, own, "x"), stored(3, own, "hello"), stored(4, own, "hello")},
         {id(3)}, 4},
        // The server's order places it: a clock that stamps it earlier (set back since) does not move it.
        {"after the cursor, stamped an hour before the attempt", text,
         {stored(2, own, "x"), stored(3, own, "hello", began - 3600)}, {}, 3},
        {"after the cursor, stamped far after the attempt", text,
         {stored(2, own, "x"), stored(3, own, "hello", began + 86400)}, {}, 3},
        // No list placed the attempt: an earlier message of the same text may be the user's own from a
        // minute before, which must not take the unsent one's place.
        {"no cursor: stamped before the attempt, an older message", text_after_nothing,
         {stored(1, own, "hello", began - 60)}, {}, {}},
        {"no cursor: stamped from the attempt on", text_after_nothing,
         {stored(1, own, "hello", began - 60), stored(2, own, "hello", began)}, {}, 2},
        {"no cursor: stamped a second before the attempt", text_after_nothing, {stored(1, own, "hello", began - 1)}, {},
         {}},
        {"an empty conversation: its place bounds it, anywhere in the list", text_in_empty,
         {stored(1, "other", "hi"), stored(2, own, "hello", began - 60)}, {}, 2},
        {"nothing told where it began: anywhere in the list", text_from_nowhere,
         {stored(1, "other", "hi"), stored(2, own, "hello", began - 86400)}, {}, 2},
        {"a text message is no copy of a file", file, {stored(2, own, "x"), stored(3, own, "notes.txt")}, {}, {}},
        {"a file of the same name", file, {stored(2, own, "x"), with_file(stored(3, own, ""), "notes.txt")}, {}, 3},
        {"a file of another name", file, {stored(2, own, "x"), with_file(stored(3, own, ""), "notes.md")}, {}, {}},
        {"a file under a text is no copy of a text", text, {stored(2, own, "x"), with_file(stored(3, own, "hello"), "hello")},
         {}, {}},
    };
    for (const Case& c : cases) {
        const protocol::Message* copy = stored_copy(c.list, c.outgoing, own, c.claimed);
        ASSERT_EQ(copy != nullptr, c.copy.has_value()) << c.name;
        if (copy) {
            EXPECT_EQ(copy->id, id(*c.copy)) << c.name;
        }
    }
}

// Where the look through the server's pages may stop: once it has passed the point where the attempt
// began, by its place or by the server's stamps; where nothing tells that point, at the conversation's
// start alone.
TEST(StoredCopy, TheLookBackEndsOncePastTheStartOfTheAttempt) {
    const OutgoingMessage placed{.text = "hello", .after = id(2), .began_stamp = began};
    const OutgoingMessage unplaced{.text = "hello", .began_stamp = began};
    const OutgoingMessage from_nowhere{.text = "hello"};
    struct Case {
        const char* name;
        const OutgoingMessage& outgoing;
        std::vector<protocol::Message> page;
        bool oldest;
        bool past_the_start;
    };
    const Case cases[] = {
        {"the page holds its place", placed, {stored(2, "other", "x"), stored(3, "other", "y")}, false, true},
        {"the place lies further back", placed, {stored(3, "other", "x"), stored(4, "other", "y")}, false, false},
        {"nothing lies further back", placed, {stored(3, "other", "x")}, true, true},
        {"an empty page", unplaced, {}, true, true},
        {"the oldest stamped from the attempt on", unplaced, {stored(3, "other", "x", began)}, false, false},
        {"the oldest stamped before any copy can be", unplaced, {stored(3, "other", "x", began - 1)}, false, true},
        {"a place the page does not hold: its stamp decides", placed, {stored(3, "other", "x", began - 1)}, false, true},
        {"nothing told where it began: a day old is no bound", from_nowhere, {stored(3, "other", "x", began - 86400)},
         false, false},
        {"nothing told where it began: the conversation's start", from_nowhere, {stored(3, "other", "x")}, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CopyFinder<protocol::Message>(c.page, own).reaches_start_of(c.outgoing, c.oldest), c.past_the_start)
            << c.name;
    }
}

TEST(OutboxRules, NumbersRiseAsSendsGoClaimsGoWithTheLastAndTheCountNamesWhatDidNotGo) {
    Outbox outbox;
    const auto first = outbox.add({.screen = Screen::Channel(id(1)), .text = "a"}).number;
    const auto second = outbox.add({.screen = Screen::Channel(id(1)), .text = "a", .delivery = Delivery::failed}).number;
    const auto elsewhere = outbox.add({.screen = Screen::Dm(id(1)), .text = "b", .delivery = Delivery::checking}).number;
    EXPECT_LT(first, second);
    EXPECT_EQ(outbox.kept(), 2u) << "all but the one on its way";
    const auto numbers = [&](const Screen& conversation) {
        std::vector<std::uint64_t> found;
        for (const OutgoingMessage* message : outbox.of(conversation)) found.push_back(message->number);
        return found;
    };
    EXPECT_EQ(numbers(Screen::Channel(id(1))), (std::vector{first, second}));
    EXPECT_EQ(numbers(Screen::Dm(id(1))), std::vector{elsewhere});
    // Sent again, it goes after the others.
    const auto again = outbox.move_to_end(second).number;
    EXPECT_GT(again, elsewhere);
    EXPECT_EQ(numbers(Screen::Channel(id(1))), (std::vector{first, again}));
    EXPECT_TRUE(outbox.remove(elsewhere));
    EXPECT_TRUE(numbers(Screen::Dm(id(1))).empty());
    outbox.claim(id(7));
    EXPECT_TRUE(outbox.remove(first));
    EXPECT_TRUE(outbox.claimed().contains(id(7)));
    EXPECT_TRUE(outbox.remove(again));
    EXPECT_TRUE(outbox.claimed().empty()) << "nothing outgoing: every later message looks after what is known now";
    EXPECT_FALSE(outbox.remove(again));

    EXPECT_EQ(kept_messages_text(1), "1 unsent message waits in its conversation");
    EXPECT_EQ(kept_messages_text(10), "10 unsent messages wait in their conversations");
}

// The file as a desktop of an earlier session left it: records no running desktop owns.
class UnsentMessagesAtStart : public DesktopTest {
protected:
    static void leave_in_file(const std::vector<UnsentMessageRecord>& records) {
        const auto path = *settings_dir() / "unsent-messages.json";
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << json::to_compact_json(records);
    }
    void start_again(SigningKey key = SigningKey::generate()) {
        desktop.reset();
        desktop = std::make_unique<Desktop>(silent.url(), std::move(key), world.services());
        wait_for_restore(*desktop);
    }
};

TEST_F(UnsentMessagesAtStart, RecordsOfAnUnknownPlaceOrWithNeitherTextNorFileAreLeftOut) {
    leave_in_file({
        {.server = silent.url(), .place = "channel", .conversation = id(1), .text = "kept"},
        {.server = silent.url(), .place = "voice", .conversation = id(1), .text = "nowhere"},
        {.server = silent.url(), .place = "dm", .conversation = id(2)},
        {.server = silent.url(), .place = "dm", .conversation = id(2), .text = "both", .file = "/tmp/x"},
    });
    start_again();
    ASSERT_EQ(desktop->outbox.messages().size(), 1u);
    EXPECT_EQ(desktop->outbox.messages()[0].text, "kept");
    EXPECT_EQ(desktop->status, "1 unsent message from the last session waits in its conversation");
}

// Another desktop of the server ends while this one runs: what it left shows here within a look, the
// status line counting it, and is kept once, as this desktop's.
TEST_F(UnsentMessagesAtStart, WhatADesktopThatEndedMeanwhileLeftIsShownWithItsCount) {
    auto other = std::make_unique<Desktop>(silent.url(), SigningKey::generate(), world.services());
    wait_for_restore(*other);
    other->outbox.add(
        {.screen = Screen::Channel(id(1)), .text = "left", .delivery = Delivery::failed, .failure = "refused"});
    wait_for_save(*other);
    other.reset();
    poll_until(*desktop, [&] { return !desktop->outbox.empty(); });
    EXPECT_EQ(desktop->outbox.messages()[0].text, "left");
    EXPECT_EQ(desktop->status,
              "A Kestrion window that ended left 1 unsent message. 1 unsent message waits in its conversation.");
    wait_for_save(*desktop);
    const auto kept = load_unsent_messages();
    ASSERT_EQ(kept.size(), 1u) << "once";
    EXPECT_EQ(kept[0].text, "left");
}

// The result loop, fed by hand: an answer takes its message out, a failure keeps it with its reason.
class OutboxResults : public DesktopTest {
protected:
    // On its way: the test stands for its job.
    std::uint64_t outgoing(const std::string& text) {
        return desktop->outbox.add({.screen = Screen::Channel(id(1)), .text = text, .job_running = true}).number;
    }
    void fail(std::uint64_t number, bool maybe_stored, const std::string& why) {
        desktop->result_sender.send(JobError{.chain = {why}, .send_failure = SendFailure{number, maybe_stored}});
        desktop->poll();
    }
};

TEST_F(OutboxResults, AnAnswerTakesItsMessageOutAndMergesTheStoredOne) {
    const auto number = outgoing("hi");
    protocol::Message sent = message(5, began);
    sent.content = "hi";
    desktop->screen = Screen::Channel(id(1));
    deliver(ResultData::MessageSent{id(1), sent, SentFor{number, false}});
    EXPECT_TRUE(desktop->outbox.empty());
    ASSERT_EQ(desktop->messages.size(), 1u);
    EXPECT_EQ(desktop->messages[0].content, "hi");
}

// A message on its way is on disk from the frame it went on, as one that may have reached the server,
// so a desktop that ends without its close (a crash, SIGKILL) loses none; its answer takes it out.
TEST_F(OutboxResults, AMessageOnItsWayIsOnDiskUntilItsAnswer) {
    const auto number = outgoing("on its way");
    wait_for_save(*desktop);
    const auto kept = load_unsent_messages();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text, "on its way");
    EXPECT_TRUE(kept[0].maybe_stored);
    protocol::Message sent = message(5, began);
    sent.content = "on its way";
    deliver(ResultData::MessageSent{id(1), sent, SentFor{number, false}});
    wait_for_save(*desktop);
    EXPECT_TRUE(load_unsent_messages().empty());
}

TEST_F(OutboxResults, AFailureKeepsTheMessageSayingWhetherTheServerMayHoldIt) {
    const auto refused = outgoing("refused");
    const auto lost = outgoing("lost");
    fail(refused, false, "server returned 403 Forbidden: no");
    EXPECT_EQ(desktop->outbox.find(refused)->delivery, Delivery::failed);
    EXPECT_EQ(desktop->outbox.find(refused)->failure, "server returned 403 Forbidden: no");
    EXPECT_EQ(desktop->status, "Message not sent: server returned 403 Forbidden: no. "
                               "1 unsent message waits in its conversation.");
    fail(lost, true, "connection reset");
    EXPECT_EQ(desktop->outbox.find(lost)->delivery, Delivery::unconfirmed);
    EXPECT_EQ(desktop->status, "Message may not have been sent: connection reset. "
                               "2 unsent messages wait in their conversations.");

    desktop->take_back(refused);
    EXPECT_EQ(desktop->drafts[Screen::Channel(id(1))], "refused");
    desktop->drafts[Screen::Channel(id(1))] = "half typed";
    // The server may hold the other: its text comes back once a look found it is not there.
    desktop->take_back(lost);
    EXPECT_EQ(desktop->outbox.find(lost)->delivery, Delivery::checking);
    EXPECT_EQ(desktop->drafts[Screen::Channel(id(1))], "half typed");
    deliver(ResultData::NotStored{lost});
    EXPECT_EQ(desktop->drafts[Screen::Channel(id(1))], "half typed\nlost") << "what was typed stays";
    EXPECT_TRUE(desktop->outbox.empty());
}

TEST_F(OutboxResults, AnUncertainMessageWhoseCopyALivePageBringsIsTakenForSent) {
    desktop->screen = Screen::Channel(id(1));
    desktop->messages = ChannelMessages({message(1, began)});
    const auto number = desktop->outbox
                            .add({.screen = Screen::Channel(id(1)), .text = "maybe", .after = id(1), .began_at = began,
                                  .delivery = Delivery::unconfirmed})
                            .number;
    const auto arrives = [&](const protocol::Message& message) {
        desktop->change_channel_messages(id(1), [&](ChannelMessages& list) { return list.add_unjoined(message); });
        desktop->poll();
    };
    // Still there while the copy is someone else's or another text.
    protocol::Message other = message(2, began);
    other.content = "maybe";
    arrives(other);
    ASSERT_TRUE(desktop->outbox.find(number));

    protocol::Message copy = message(3, began);
    copy.content = "maybe";
    copy.sender_key = desktop->own_public_key();
    arrives(copy);
    EXPECT_FALSE(desktop->outbox.find(number));
}

// An attempt begins on the server's timeline: after the newest message of its conversation's list and
// stamped no earlier than it, and no earlier than the stamp of the last post the server answered, moved
// on by the local clock; a copy found stored tells nothing of the server's clock now.
TEST_F(OutboxResults, AnAttemptBeginsWhereTheServersOwnStampsPlaceIt) {
    // Sent from the channel as the user sees it: with what the desktop holds of it, which may be nothing.
    const auto attempt_in = [&](const Screen& conversation) -> const OutgoingMessage& {
        desktop->screen = conversation;
        const auto held = desktop->message_cache.find(conversation.id);
        desktop->messages = held == desktop->message_cache.end() ? ChannelMessages() : held->second;
        desktop->drafts[conversation] = "placed";
        desktop->send();
        return desktop->outbox.messages().back();
    };
    const OutgoingMessage& first = attempt_in(Screen::Channel(id(7)));
    EXPECT_FALSE(first.start_known()) << "no list and no answer yet: nothing tells";
    EXPECT_EQ(first.began_at, began) << "the row's time from the desktop's clock meanwhile";
    const std::uint64_t unplaced_first = first.number;

    world.clock->advance(std::chrono::seconds(2));
    const auto answered = outgoing("answered");
    protocol::Message sent = message(5, began - 3600);
    sent.content = "answered";
    deliver(ResultData::MessageSent{id(1), sent, SentFor{answered, false}});
    EXPECT_EQ(desktop->outbox.find(unplaced_first)->began_stamp, began - 3600 - 2)
        << "the answer tells the stamping clock back to the instant the first began";
    world.clock->advance(std::chrono::seconds(5));
    const OutgoingMessage& unplaced = attempt_in(Screen::Channel(id(8)));
    EXPECT_EQ(unplaced.after, std::nullopt);
    EXPECT_EQ(unplaced.began_stamp, began - 3600 + 5);
    EXPECT_EQ(unplaced.began_at, began - 3600 + 5);
    EXPECT_EQ(desktop->outbox.find(unplaced_first)->began_stamp, began - 3600 - 2) << "placed once";

    const auto found = outgoing("found");
    protocol::Message copy = message(6, began - 86400);
    copy.content = "found";
    deliver(ResultData::MessageSent{id(1), copy, SentFor{found, true}});
    desktop->message_cache[id(9)] = ChannelMessages({message(3, began - 7200), message(4, began)});
    const OutgoingMessage& placed = attempt_in(Screen::Channel(id(9)));
    EXPECT_EQ(placed.after, id(4));
    EXPECT_EQ(placed.began_stamp, began) << "its newest message is stamped later than the clock reads";
    desktop->message_cache[id(10)] = ChannelMessages({message(11, began - 7200)});
    EXPECT_EQ(attempt_in(Screen::Channel(id(10))).began_stamp, began - 3600 + 5);
}

// Where a send job found that an attempt nothing placed begins is kept for the next start, also when it
// came as the window closed, with no frame left to take it in.
TEST_F(OutboxResults, APlacementASendJobFoundIsKeptForTheNextStart) {
    for (const bool polled : {true, false}) {
        const std::string text = polled ? "told while the window was open" : "told as it closed";
        SCOPED_TRACE(text);
        const auto number = outgoing(text);
        desktop->result_sender.send(
            ResultData::AttemptPlaced{.outgoing = number, .after = id(4), .began_stamp = began - 60});
        if (polled) desktop->poll();
        desktop.reset();
        desktop = std::make_unique<Desktop>(silent.url(), SigningKey::generate(), world.services());
        wait_for_restore(*desktop);
        const auto& kept = desktop->outbox.messages();
        const auto restored = std::find_if(kept.begin(), kept.end(), [&](const auto& row) { return row.text == text; });
        ASSERT_NE(restored, kept.end());
        EXPECT_EQ(restored->delivery, Delivery::unconfirmed);
        EXPECT_EQ(restored->after, id(4));
        EXPECT_EQ(restored->began_stamp, began - 60);
    }
}

// While the answer of an attempt that nothing placed is due, an own message of its words that a list
// brings may be one the user wrote before: the answer tells.
TEST_F(OutboxResults, AListLeavesAnAttemptNothingPlacedToItsAnswer) {
    const auto number = outgoing("same words");
    desktop->screen = Screen::Channel(id(1));
    protocol::Message older = message(2, began - 60);
    older.content = "same words";
    older.sender_key = desktop->own_public_key();
    desktop->change_channel_messages(id(1), [&](ChannelMessages& list) { return list.add_unjoined(older); });
    desktop->poll();
    ASSERT_TRUE(desktop->outbox.find(number)) << "not taken for the older message";

    protocol::Message sent = message(3, began);
    sent.content = "same words";
    deliver(ResultData::MessageSent{id(1), sent, SentFor{number, false}});
    EXPECT_TRUE(desktop->outbox.empty());
    EXPECT_EQ(desktop->messages.size(), 2u) << "both are on the server";
}

// The status line says how many rows show as not gone, after what became of the last one told while
// that row shows, and nothing once none does; a line something else wrote is left alone.
TEST_F(OutboxResults, TheStatusLineCountsTheRowsThatShowAndClearsAtNone) {
    const auto refused = outgoing("refused");
    const auto lost = outgoing("lost");
    fail(refused, false, "no");
    EXPECT_EQ(desktop->status, "Message not sent: no. 1 unsent message waits in its conversation.");
    fail(lost, true, "reset");
    EXPECT_EQ(desktop->status, "Message may not have been sent: reset. 2 unsent messages wait in their conversations.");
    desktop->take_back(refused);
    desktop->poll();
    EXPECT_EQ(desktop->status, "Message may not have been sent: reset. 1 unsent message waits in its conversation.");
    desktop->send_again(lost);
    desktop->poll();
    EXPECT_EQ(desktop->status, std::nullopt) << "on its way once more: no row says it did not go";
    const std::uint64_t again = desktop->outbox.messages().back().number;
    protocol::Message copy = message(5, began);
    copy.content = "lost";
    deliver(ResultData::MessageSent{id(1), copy, SentFor{again, true}});
    EXPECT_EQ(desktop->status, "The message had reached the server after all, so it was not sent again");

    const auto full = outgoing("full");
    fail(full, false, "server returned 413 Payload Too Large: full");
    desktop->status = "Could not load the members";
    desktop->take_back(full);
    desktop->poll();
    EXPECT_EQ(desktop->status, "Could not load the members");
}

// A save that failed (a full disk, a folder taken away) goes again by itself, after a pause that doubles
// with each failure, and is said each time; one that goes well ends it.
TEST_F(OutboxResults, AFailedSaveIsTriedAgainAfterAGrowingPause) {
    outgoing("first");
    wait_for_file_thread(*desktop);
    // A plain file where the settings folder was: nothing can be written below it.
    const auto folder = *settings_dir();
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    outgoing("second");
    const auto fails_saying = [&](const std::string& pause) {
        wait_for_file_thread(*desktop);
        ASSERT_TRUE(desktop->status);
        EXPECT_EQ(desktop->status->rfind("Could not keep the unsent messages for the next start: ", 0), 0u)
            << *desktop->status;
        EXPECT_TRUE(desktop->status->ends_with(". Trying again in " + pause)) << *desktop->status;
    };
    const auto tried_after = [&](std::chrono::milliseconds wait) {
        world.clock->advance(wait - std::chrono::milliseconds(1));
        desktop->poll();
        EXPECT_TRUE(desktop->unsent.failed_version) << "not before the pause";
        world.clock->advance(std::chrono::milliseconds(1));
        desktop->poll();
        EXPECT_FALSE(desktop->unsent.failed_version) << "tried again";
    };
    fails_saying("1 s");
    tried_after(std::chrono::seconds(1));
    fails_saying("2 s");
    tried_after(std::chrono::seconds(2));
    fails_saying("4 s");
    std::filesystem::remove(folder);
    std::filesystem::create_directories(folder);
    tried_after(std::chrono::seconds(4));
    wait_for_file_thread(*desktop);
    EXPECT_TRUE(desktop->unsent_kept());
    EXPECT_FALSE(desktop->unsent.failure) << "the save that went well ends it";
    EXPECT_EQ(load_unsent_messages().size(), 2u);
}

// A restart that finds every message it kept on the server has nothing left to say about them.
TEST_F(UnsentMessagesAtStart, TheWordOfTheLastSessionGoesWithItsRows) {
    const auto key = SigningKey::generate();
    std::vector<UnsentMessageRecord> records;
    std::vector<protocol::Message> copies;
    for (int n = 1; n <= 3; ++n) {
        const std::string text = "kept " + std::to_string(n);
        records.push_back({.server = silent.url(), .place = "channel", .conversation = id(1), .text = text,
                           .after = id(1), .began_at = began, .maybe_stored = true, .failure = "lost"});
        protocol::Message copy = message(1 + n, began);
        copy.content = text;
        copy.sender_key = key.public_key_text();
        copies.push_back(copy);
    }
    leave_in_file(records);
    start_again(key);
    EXPECT_EQ(desktop->status, "3 unsent messages from the last session wait in their conversations");
    copies.insert(copies.begin(), message(1, began - 1));
    desktop->change_channel_messages(id(1), [&](ChannelMessages& list) {
        return list.join_newest_page(copies, message_page_size, UnjoinedPage::replaces);
    });
    desktop->poll();
    EXPECT_TRUE(desktop->outbox.empty());
    EXPECT_EQ(desktop->status, std::nullopt);
}

}  // namespace
}  // namespace kestrion::gui::test
