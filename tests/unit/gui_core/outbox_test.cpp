// The outbox's rules without a server: which of a list's messages is the stored copy of an outgoing
// one, the claims that keep two messages from taking one copy, the status count, the file kept for the
// next start, and what the result loop does with a send's answer and failure.
#include <algorithm>
#include <fstream>

#include "desktop_fixture.hpp"
#include "gui/desktop/settings_files.hpp"
#include "gui/desktop/outbox/stored_copy.hpp"
#include "gui/desktop/outbox/unsent_messages_file.hpp"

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

std::vector<Uuid> ids(std::initializer_list<int> numbers) {
    std::vector<Uuid> found;
    for (const int number : numbers) found.push_back(id(number));
    return found;
}

// What the rule makes of one list: the desktop's own sight of the conversation decides, never the
// server's stamps; where that sight cannot, the user is asked.
TEST(StoredCopy, IsAnUnseenOwnMessageOfItsWordsAmongOrAfterWhatTheDesktopSaw) {
    struct Case {
        const char* name;
        OutgoingMessage outgoing;
        std::vector<protocol::Message> list;
        std::optional<int> copy;
        std::optional<int> may_be_copy;
    };
    const auto text = [](std::vector<Uuid> seen, bool whole = false, std::vector<Uuid> not_its_copy = {}) {
        return OutgoingMessage{.text = "hello", .seen = std::move(seen), .seen_whole = whole, .began_stamp = began,
                               .not_its_copy = std::move(not_its_copy)};
    };
    const OutgoingMessage file{.file = "/home/ada/notes.txt", .seen = ids({2}), .began_stamp = began};
    const Case cases[] = {
        {"after the newest it saw", text(ids({1, 2})), {stored(1, "other", "x"), stored(2, "other", "y"), stored(3, own, "hello")}, 3, {}},
        // The server orders one second's messages by id: a random id may sort below the newest.
        {"in the newest one's second with a smaller id", text(ids({1, 2})),
         {stored(1, "other", "x"), stored(3, own, "hello"), stored(2, "other", "y")}, 3, {}},
        {"a message it saw is no copy", text(ids({1, 2})), {stored(1, "other", "x"), stored(2, own, "hello")}, {}, {}},
        {"someone else's words", text(ids({1})), {stored(1, "other", "x"), stored(2, "other", "hello")}, {}, {}},
        {"another text", text(ids({1})), {stored(1, "other", "x"), stored(2, own, "hello!")}, {}, {}},
        {"claimed by another send of its words", text(ids({1}), false, ids({2})),
         {stored(1, "other", "x"), stored(2, own, "hello"), stored(3, own, "hello")}, 3, {}},
        {"every one claimed", text(ids({1}), false, ids({2})), {stored(1, "other", "x"), stored(2, own, "hello")}, {}, {}},
        // Stamps tell nothing: a clock set back or another node's.
        {"after what it saw, stamped an hour before", text(ids({1})),
         {stored(1, "other", "x"), stored(2, own, "hello", began - 3600)}, 2, {}},
        {"after what it saw, stamped a day after", text(ids({1})),
         {stored(1, "other", "x"), stored(2, own, "hello", began + 86400)}, 2, {}},
        {"before all it saw: the user decides", text(ids({2, 3})),
         {stored(1, own, "hello", began - 3600), stored(2, "other", "x"), stored(3, "other", "y")}, {}, 1},
        {"before all it saw, of several the newest is shown", text(ids({5})),
         {stored(1, own, "hello"), stored(2, own, "hello"), stored(5, "other", "x")}, {}, 2},
        {"before all it saw of a whole conversation: it came after", text(ids({2, 3}), true),
         {stored(1, own, "hello", began - 3600), stored(2, "other", "x"), stored(3, "other", "y")}, 1, {}},
        {"nothing seen: the user decides", text({}), {stored(1, "other", "x"), stored(2, own, "hello")}, {}, 2},
        {"an empty conversation seen: anywhere", text({}, true), {stored(1, "other", "x"), stored(2, own, "hello")}, 2, {}},
        {"a text message is no copy of a file", file, {stored(2, own, "x"), stored(3, own, "notes.txt")}, {}, {}},
        {"a file of the same name", file, {stored(2, own, "x"), with_file(stored(3, own, ""), "notes.txt")}, 3, {}},
        {"a file of another name", file, {stored(2, own, "x"), with_file(stored(3, own, ""), "notes.md")}, {}, {}},
        {"a file under a text is no copy of a text", text(ids({2})),
         {stored(2, own, "x"), with_file(stored(3, own, "hello"), "hello")}, {}, {}},
    };
    for (const Case& c : cases) {
        const auto verdict = copy_in(c.list, c.outgoing, own);
        ASSERT_EQ(verdict.copy != nullptr, c.copy.has_value()) << c.name;
        ASSERT_EQ(verdict.may_be_copy != nullptr, c.may_be_copy.has_value()) << c.name;
        if (verdict.copy) {
            EXPECT_EQ(verdict.copy->id, id(*c.copy)) << c.name;
        }
        if (verdict.may_be_copy) {
            EXPECT_EQ(verdict.may_be_copy->id, id(*c.may_be_copy)) << c.name;
        }
    }
}

// A look through the server's pages, newest first: what stands after a message the desktop saw, in an
// older page, is the copy; the look goes on past what it saw only as far as its stamp bound, with room
// for a clock set back, or to the conversation's start.
TEST(StoredCopy, ALookReadsBackToWhatTheDesktopSawAndOnToItsStampBound) {
    const OutgoingMessage bounded{.text = "hello", .seen = ids({2}), .began_stamp = began};
    const OutgoingMessage unbounded{.text = "hello", .seen = ids({2})};
    const auto allowance = clock_step_allowance.count();
    {
        const std::vector newer{stored(10, own, "hello"), stored(11, "other", "x")};
        const std::vector older{stored(2, "other", "y"), stored(3, "other", "z")};
        CopyLook<protocol::Message> look(bounded, own, {});
        look.read(newer, false);
        EXPECT_FALSE(look.done()) << "nothing it saw read yet";
        look.read(older, false);
        EXPECT_TRUE(look.done());
        ASSERT_TRUE(look.verdict().copy);
        EXPECT_EQ(look.verdict().copy->id, id(10));
    }
    {
        // The look points into the pages it read.
        const std::vector<protocol::Message> pages[] = {{stored(2, "other", "y"), stored(3, "other", "z")},
                                                         {stored(1, own, "hello", began - allowance)},
                                                         {stored(0, "other", "w", began - allowance - 1)}};
        CopyLook<protocol::Message> look(bounded, own, {});
        look.read(pages[0], false);
        EXPECT_FALSE(look.done()) << "a clock set back stamps a copy before what it saw";
        look.read(pages[1], false);
        EXPECT_FALSE(look.done()) << "stamped on the bound";
        look.read(pages[2], false);
        EXPECT_TRUE(look.done());
        ASSERT_TRUE(look.verdict().may_be_copy);
        EXPECT_EQ(look.verdict().may_be_copy->id, id(1));
    }
    {
        const std::vector<protocol::Message> pages[] = {
            {stored(1, "other", "w", began - 10 * allowance), stored(2, "other", "y")}, {}};
        CopyLook<protocol::Message> look(unbounded, own, {});
        look.read(pages[0], false);
        EXPECT_FALSE(look.done()) << "nothing bounds it but the conversation's start";
        look.read(pages[1], true);
        EXPECT_TRUE(look.done());
        EXPECT_FALSE(look.verdict().copy);
        EXPECT_FALSE(look.verdict().may_be_copy);
    }
}

TEST(OutboxRules, NumbersRiseAsSendsGoClaimsGoToTheSameWordsAndTheCountNamesWhatDidNotGo) {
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
    // A copy claimed goes to every other message of the same words in the conversation, and to no other.
    const auto other_words = outbox.add({.screen = Screen::Channel(id(1)), .text = "b"}).number;
    const auto other_place = outbox.add({.screen = Screen::Dm(id(1)), .text = "a"}).number;
    outbox.claim_for_others(*outbox.find(first), id(7));
    outbox.claim_for_others(*outbox.find(first), id(7));
    EXPECT_EQ(outbox.find(again)->not_its_copy, ids({7})) << "once";
    EXPECT_TRUE(outbox.find(first)->not_its_copy.empty()) << "its own";
    EXPECT_TRUE(outbox.find(other_words)->not_its_copy.empty());
    EXPECT_TRUE(outbox.find(other_place)->not_its_copy.empty());
    EXPECT_TRUE(outbox.remove(again));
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
                            .add({.screen = Screen::Channel(id(1)), .text = "maybe", .seen = ids({1}), .began_at = began,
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

// An attempt begins with what the desktop holds of its conversation, and a bound for a look: the earlier
// of the newest message's stamp and the stamp of the last post the server answered, moved on by the local
// clock; a copy found stored tells nothing of the server's clock now.
TEST_F(OutboxResults, AnAttemptKeepsWhatTheDesktopSawAndAnEarlyStampBound) {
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
    EXPECT_TRUE(first.seen.empty()) << "no list: nothing seen";
    EXPECT_FALSE(first.seen_whole);
    EXPECT_FALSE(first.began_stamp) << "and no answer yet";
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
    EXPECT_TRUE(unplaced.seen.empty());
    EXPECT_EQ(unplaced.began_stamp, began - 3600 + 5);
    EXPECT_EQ(unplaced.began_at, began - 3600 + 5);
    EXPECT_EQ(desktop->outbox.find(unplaced_first)->began_stamp, began - 3600 - 2) << "bounded once";

    // An answer from a node an hour ahead moves nothing: the estimate only errs early.
    const auto ahead = outgoing("ahead");
    protocol::Message from_ahead = message(12, began + 3600);
    from_ahead.content = "ahead";
    deliver(ResultData::MessageSent{id(1), from_ahead, SentFor{ahead, false}});
    const auto found = outgoing("found");
    protocol::Message copy = message(6, began - 86400);
    copy.content = "found";
    deliver(ResultData::MessageSent{id(1), copy, SentFor{found, true}});
    desktop->message_cache[id(9)] = ChannelMessages({message(3, began - 7200), message(4, began)});
    const OutgoingMessage& placed = attempt_in(Screen::Channel(id(9)));
    EXPECT_EQ(placed.seen, ids({3, 4}));
    EXPECT_FALSE(placed.seen_whole) << "no page said nothing lies before";
    EXPECT_EQ(placed.began_stamp, began - 3600 + 5) << "the clock reads earlier than its newest message";
    desktop->message_cache[id(10)] = ChannelMessages({message(11, began - 7200)}, true);
    const OutgoingMessage& whole = attempt_in(Screen::Channel(id(10)));
    EXPECT_EQ(whole.began_stamp, began - 7200);
    EXPECT_TRUE(whole.seen_whole);
    std::vector<protocol::Message> many;
    for (int n = 0; n < static_cast<int>(seen_kept) + 5; ++n) many.push_back(message(100 + n, began));
    desktop->message_cache[id(11)] = ChannelMessages(many, true);
    const OutgoingMessage& long_one = attempt_in(Screen::Channel(id(11)));
    EXPECT_EQ(long_one.seen.size(), seen_kept) << "the newest";
    EXPECT_EQ(long_one.seen.back(), many.back().id);
    EXPECT_FALSE(long_one.seen_whole) << "the ids kept are not all it held";
}

// What an attempt saw, the copies other sends claimed and a message the user is asked about are kept for
// the next start; an older file's `after` and `began_empty` read as what was seen.
TEST_F(UnsentMessagesAtStart, WhatAnAttemptSawItsClaimsAndTheQuestionAreKept) {
    leave_in_file({
        {.server = silent.url(), .place = "channel", .conversation = id(1), .text = "old", .after = id(4),
         .maybe_stored = true},
        {.server = silent.url(), .place = "channel", .conversation = id(2), .text = "old empty", .began_empty = true,
         .maybe_stored = true},
    });
    start_again();
    ASSERT_EQ(desktop->outbox.messages().size(), 2u);
    EXPECT_EQ(desktop->outbox.messages()[0].seen, ids({4}));
    EXPECT_FALSE(desktop->outbox.messages()[0].seen_whole);
    EXPECT_TRUE(desktop->outbox.messages()[1].seen.empty());
    EXPECT_TRUE(desktop->outbox.messages()[1].seen_whole);
    desktop->outbox.add({.screen = Screen::Channel(id(3)), .text = "new", .seen = ids({5, 6}), .seen_whole = true,
                         .began_stamp = began - 60, .not_its_copy = ids({8}), .undecided_copy = id(7),
                         .undecided_copy_at = began - 30, .delivery = Delivery::unconfirmed});
    wait_for_save(*desktop);
    start_again();
    const OutgoingMessage& kept = desktop->outbox.messages().back();
    EXPECT_EQ(kept.text, "new");
    EXPECT_EQ(kept.seen, ids({5, 6}));
    EXPECT_TRUE(kept.seen_whole);
    EXPECT_EQ(kept.began_stamp, began - 60);
    EXPECT_EQ(kept.not_its_copy, ids({8}));
    EXPECT_EQ(kept.undecided_copy, id(7));
    EXPECT_EQ(kept.undecided_copy_at, began - 30);
    EXPECT_EQ(kept.delivery, Delivery::unconfirmed);
}

// A look that cannot decide leaves the row to the user: "It was sent" takes it out and claims the
// message for the others of its words; "Send anyway" posts at once, the message set aside as not its copy.
TEST_F(OutboxResults, AMessageThatMayBeItsCopyIsTheUsersToDecide) {
    const auto asked = [&](const std::string& text) {
        const auto number = outgoing(text);
        desktop->result_sender.send(JobError{
            .chain = {"a message of these words is on the server and may be this one"},
            .send_failure = SendFailure{number, true, PossibleCopy{id(7), began - 30}}});
        desktop->poll();
        const OutgoingMessage& message = *desktop->outbox.find(number);
        EXPECT_EQ(message.delivery, Delivery::unconfirmed);
        EXPECT_EQ(message.undecided_copy, id(7));
        EXPECT_EQ(message.undecided_copy_at, began - 30);
        return number;
    };
    const auto taken = asked("ok");
    const auto twin =
        desktop->outbox.add({.screen = Screen::Channel(id(1)), .text = "ok", .delivery = Delivery::failed}).number;
    desktop->take_as_sent(taken);
    EXPECT_FALSE(desktop->outbox.find(taken));
    EXPECT_EQ(desktop->outbox.find(twin)->not_its_copy, ids({7}));
    EXPECT_EQ(desktop->status, "The message on the server was taken as this one, so it was not sent again. "
                               "1 unsent message waits in its conversation.");

    const auto anyway = asked("again");
    desktop->send_again(anyway);
    const OutgoingMessage& going = desktop->outbox.messages().back();
    EXPECT_EQ(going.text, "again");
    EXPECT_EQ(going.delivery, Delivery::sending);
    EXPECT_FALSE(going.look_first) << "the user said it is not there";
    EXPECT_FALSE(going.undecided_copy);
    EXPECT_EQ(going.not_its_copy, ids({7}));
}

// The answer to a send claims its message for every other of the same words, so a restart or a take-over
// never takes that message for the copy of an earlier one whose answer was lost.
TEST_F(OutboxResults, AnAnswerClaimsItsMessageForTheOthersOfItsWordsAcrossARestart) {
    const auto refused = outgoing("ok");
    fail(refused, true, "server returned 503 Service Unavailable: busy");
    const auto second = outgoing("ok");
    protocol::Message sent = message(5, began);
    sent.content = "ok";
    sent.sender_key = desktop->own_public_key();
    deliver(ResultData::MessageSent{id(1), sent, SentFor{second, false}});
    EXPECT_EQ(desktop->outbox.find(refused)->not_its_copy, ids({5}));
    wait_for_save(*desktop);
    const std::string key = desktop->own_public_key();
    desktop.reset();
    desktop = std::make_unique<Desktop>(silent.url(), SigningKey::generate(), world.services());
    wait_for_restore(*desktop);
    ASSERT_EQ(desktop->outbox.messages().size(), 1u);
    EXPECT_EQ(desktop->outbox.messages()[0].not_its_copy, ids({5}));
    EXPECT_FALSE(copy_in(std::vector{sent}, desktop->outbox.messages()[0], key).copy);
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
// with each failure, and is said each time; one that goes well ends it, and what the line said of it.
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
    EXPECT_FALSE(desktop->status) << "and the line that said it failed goes with it";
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
