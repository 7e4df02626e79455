// The outbox's rules without a server: which of a list's messages is the stored copy of an outgoing
// one, the claims that keep two messages from taking one copy, the status count, the file kept for the
// next start, and what the result loop does with a send's answer and failure.
#include <sys/stat.h>

#include <fstream>

#include "desktop_fixture.hpp"
#include "gui/desktop/settings_files.hpp"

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
    const OutgoingMessage text{.text = "hello", .after = id(2), .began_at = began};
    const OutgoingMessage text_after_nothing{.text = "hello", .began_at = began};
    const OutgoingMessage file{.file = "/home/ada/notes.txt", .after = id(2), .began_at = began};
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
        {"a cursor the list no longer holds: all of it is after", text, {stored(5, own, "hello")}, {}, 5},
        {"no cursor: the whole list", text_after_nothing, {stored(1, own, "hello")}, {}, 1},
        {"another text", text, {stored(2, own, "x"), stored(3, own, "hello!")}, {}, {}},
        {"claimed by another outgoing message", text, {stored(2, own, "x"), stored(3, own, "hello"), stored(4, own, "hello")},
         {id(3)}, 4},
        {"dated long before the attempt", text,
         {stored(2, own, "x"), stored(3, own, "hello", began - stored_copy_clock_slack_seconds - 1)}, {}, {}},
        {"dated a little before (a server clock behind)", text,
         {stored(2, own, "x"), stored(3, own, "hello", began - stored_copy_clock_slack_seconds)}, {}, 3},
        // Nothing was known as the attempt began: an earlier message of the same text may be the user's
        // own from a minute before, which must not take the unsent one's place.
        {"no cursor: dated before the attempt, an older message", text_after_nothing,
         {stored(1, own, "hello", began - 60)}, {}, {}},
        {"no cursor: dated from the attempt on", text_after_nothing,
         {stored(1, own, "hello", began - 60), stored(2, own, "hello", began)}, {}, 2},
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

TEST(OutboxRules, NumbersRiseClaimsGoWithTheLastMessageAndTheCountNamesWhatDidNotGo) {
    Outbox outbox;
    const auto first = outbox.add({.screen = Screen::Channel(id(1)), .text = "a"}).number;
    const auto second = outbox.add({.screen = Screen::Channel(id(1)), .text = "a", .delivery = Delivery::failed}).number;
    EXPECT_LT(first, second);
    EXPECT_EQ(outbox.kept(), 1u);
    EXPECT_TRUE(outbox.twin_on_its_way(*outbox.find(second))) << "the same text to the same place, on its way";
    EXPECT_FALSE(outbox.twin_on_its_way(*outbox.find(first)));
    outbox.claim(id(7));
    EXPECT_TRUE(outbox.remove(first));
    EXPECT_TRUE(outbox.claimed().contains(id(7)));
    EXPECT_TRUE(outbox.remove(second));
    EXPECT_TRUE(outbox.claimed().empty()) << "nothing outgoing: every later message looks after what is known now";
    EXPECT_FALSE(outbox.remove(second));

    EXPECT_EQ(kept_messages_text(1), "1 unsent message waits in its conversation");
    EXPECT_EQ(kept_messages_text(10), "10 unsent messages wait in their conversations");
}

class UnsentMessagesFile : public DesktopTest {};

// Desktops of two servers share the file: each replaces only its own server's records, whatever the
// other wrote since it started.
TEST_F(UnsentMessagesFile, IsPrivateReadsBackWholeAndEachServerReplacesOnlyItsOwn) {
    const UnsentMessageRecord of_a{.server = "http://a", .place = "channel", .conversation = id(1), .text = "née\nü",
                                   .after = id(2), .began_at = began, .maybe_stored = true, .failure = "timed out"};
    const UnsentMessageRecord of_b{.server = "http://b", .place = "dm", .conversation = id(3), .file = "/tmp/a b.png",
                                   .failure = "refused"};
    UnsentMessageRecord second_of_a = of_a;
    second_of_a.text = "again";
    replace_unsent_messages("http://a", {of_a});
    replace_unsent_messages("http://b", {of_b});
    const auto path = *settings_dir() / "unsent-messages.json";
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(load_unsent_messages(), (std::vector{of_a, of_b}));

    replace_unsent_messages("http://a", {second_of_a});
    EXPECT_EQ(load_unsent_messages(), (std::vector{of_b, second_of_a})) << "b's record outlives a's rewrite";
    replace_unsent_messages("http://b", {});
    EXPECT_EQ(load_unsent_messages(), std::vector{second_of_a});
    replace_unsent_messages("http://a", {});
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing left";
}

// A file that cannot be read may still hold someone's words: it is moved aside, never written over.
TEST_F(UnsentMessagesFile, AnUnreadableFileIsMovedAsideNotWrittenOver) {
    const auto path = *settings_dir() / "unsent-messages.json";
    std::filesystem::create_directories(path.parent_path());
    const std::string broken = "[{\"server\":\"http://a\",\"text\":\"half of it";
    std::ofstream(path) << broken;
    EXPECT_TRUE(load_unsent_messages().empty()) << "a broken file reads as none";
    const UnsentMessageRecord record{.server = "http://a", .place = "channel", .conversation = id(1), .text = "new"};
    replace_unsent_messages("http://a", {record});
    EXPECT_EQ(load_unsent_messages(), std::vector{record});
    std::ifstream aside(*settings_dir() / "unsent-messages.unreadable.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), broken);
}

TEST_F(UnsentMessagesFile, RecordsOfAnUnknownPlaceOrWithNeitherTextNorFileAreLeftOut) {
    replace_unsent_messages(silent.url(), {
        {.server = silent.url(), .place = "channel", .conversation = id(1), .text = "kept"},
        {.server = silent.url(), .place = "voice", .conversation = id(1), .text = "nowhere"},
        {.server = silent.url(), .place = "dm", .conversation = id(2)},
        {.server = silent.url(), .place = "dm", .conversation = id(2), .text = "both", .file = "/tmp/x"},
    });
    desktop = std::make_unique<Desktop>(silent.url(), SigningKey::generate(), world.services());
    ASSERT_EQ(desktop->outbox.messages().size(), 1u);
    EXPECT_EQ(desktop->outbox.messages()[0].text, "kept");
    EXPECT_EQ(desktop->status, "1 unsent message from the last session waits in its conversation");
}

// The result loop, fed by hand: an answer takes its message out, a failure keeps it with its reason.
class OutboxResults : public DesktopTest {
protected:
    std::uint64_t outgoing(const std::string& text) {
        return desktop->outbox.add({.screen = Screen::Channel(id(1)), .text = text}).number;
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
    desktop->poll();
    const auto kept = load_unsent_messages();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text, "on its way");
    EXPECT_TRUE(kept[0].maybe_stored);
    protocol::Message sent = message(5, began);
    sent.content = "on its way";
    deliver(ResultData::MessageSent{id(1), sent, SentFor{number, false}});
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
    desktop->take_back(lost);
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
    // Still there while the copy is someone else's or another text.
    protocol::Message other = message(2, began);
    other.content = "maybe";
    desktop->messages.add_unjoined(other);
    desktop->poll();
    ASSERT_TRUE(desktop->outbox.find(number));

    protocol::Message copy = message(3, began);
    copy.content = "maybe";
    copy.sender_key = desktop->own_public_key();
    desktop->messages.add_unjoined(copy);
    desktop->poll();
    EXPECT_FALSE(desktop->outbox.find(number));
}

}  // namespace
}  // namespace kestrion::gui::test
