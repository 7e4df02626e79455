// The file of unsent messages shared by every desktop of the user: each owner rewrites only its own
// records, the records of a desktop that ended are taken over once, and a file that cannot be taken whole
// is moved aside under a name of its own instead of being written over.
#include <fstream>
#include <iterator>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "gui/desktop/unsent_messages_file.hpp"
#include "protocol/json/record.hpp"
#include "support/temp_home.hpp"

namespace kestrion::gui::test {
namespace {

const std::string lab = "http://lab";
const std::string other_server = "http://other";
const Uuid conversation = *Uuid::parse("0b7ce2f4-64e1-4c0e-a3d1-2f3e8b1c9a00");

UnsentMessageRecord record(std::string text, std::string owner = {}, std::string server = lab) {
    return {.server = std::move(server), .place = "channel", .conversation = conversation, .text = std::move(text),
            .owner = std::move(owner)};
}

std::vector<std::string> texts(const std::vector<UnsentMessageRecord>& records) {
    std::vector<std::string> found;
    for (const auto& each : records) found.push_back(each.text);
    return found;
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(UnsentRecordRules, AnOwnerReplacesOnlyItsOwn) {
    struct Case {
        const char* name;
        std::vector<UnsentMessageRecord> file;
        std::vector<UnsentMessageRecord> mine;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"another owner's stay, mine replaced", {record("a1", "a"), record("b1", "b"), record("a2", "a")},
         {record("new")}, {"b1", "new"}},
        {"nothing of mine: all of mine removed", {record("a1", "a"), record("b1", "b")}, {}, {"b1"}},
        {"another server's and an orphan stay", {record("x", "", other_server), record("orphan")}, {record("new")},
         {"x", "orphan", "new"}},
        {"an empty file", {}, {record("new")}, {"new"}},
    };
    for (const auto& entry : cases) {
        const auto merged = with_own_records(entry.file, "a", entry.mine);
        EXPECT_EQ(texts(merged), entry.expected) << entry.name;
        for (const auto& each : merged) {
            if (each.text == "new") {
                EXPECT_EQ(each.owner, "a") << entry.name;
            }
        }
    }
}

TEST(UnsentRecordRules, OnlyOrphansOfTheServerAreAdoptedAndRewrittenAsTheAdopters) {
    const std::set<std::string> ended = {"", "gone"};
    std::vector<UnsentMessageRecord> file = {record("of an older version"), record("of one that ended", "gone"),
                                             record("of one running", "alive"), record("mine", "me"),
                                             record("of another server", "gone", other_server)};
    const auto adopted = adopt_orphans(file, lab, "me", [&](const std::string& owner) { return ended.contains(owner); });
    EXPECT_EQ(texts(adopted), (std::vector<std::string>{"of an older version", "of one that ended"}));
    std::vector<std::string> owners;
    for (const auto& each : file) owners.push_back(each.owner);
    EXPECT_EQ(owners, (std::vector<std::string>{"me", "me", "alive", "me", "gone"}));
    EXPECT_TRUE(adopt_orphans(file, lab, "someone", [&](const std::string& owner) { return ended.contains(owner); })
                    .empty())
        << "adopted once: the adopter is alive";
}

TEST(UnsentRecordRules, AnAsideNameIsNeverOneTaken) {
    const std::filesystem::path folder = "/config";
    struct Case {
        const char* name;
        std::set<std::string> taken;
        std::string expected;
    };
    const Case cases[] = {
        {"none yet", {}, "unsent-messages.unreadable.json"},
        {"the first taken", {"unsent-messages.unreadable.json"}, "unsent-messages.unreadable-2.json"},
        {"a gap is filled", {"unsent-messages.unreadable.json", "unsent-messages.unreadable-3.json"},
         "unsent-messages.unreadable-2.json"},
    };
    for (const auto& entry : cases) {
        const auto name = aside_name(folder, [&](const std::filesystem::path& path) {
            return entry.taken.contains(path.filename().string());
        });
        EXPECT_EQ(name, folder / entry.expected) << entry.name;
    }
}

class UnsentFileOnDisk : public ::testing::Test {
protected:
    std::filesystem::path file() const { return folder / "unsent-messages.json"; }
    std::vector<UnsentMessageRecord> on_disk() const {
        return parse_unsent_file(contents(file())).records;
    }
    void leave(const std::string& text) const {
        std::filesystem::create_directories(folder);
        std::ofstream(file(), std::ios::binary) << text;
    }
    std::set<std::string> asides() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const auto name = entry.path().filename().string();
            if (name.starts_with("unsent-messages.unreadable")) names.insert(name);
        }
        return names;
    }

    kestrion::testing::TempHome home;
    std::filesystem::path folder = home.path() / "config";
};

// Two desktops of one server in one home: neither erases the other's, and neither takes the other's
// while it runs; once one has ended, the next to look takes its records over, and only it.
TEST_F(UnsentFileOnDisk, TwoDesktopsKeepEachOthersAndOneTakesOverWhatAnEndedOneLeft) {
    auto a = std::make_unique<UnsentMessagesFile>(folder, lab);
    auto b = std::make_unique<UnsentMessagesFile>(folder, lab);
    a->replace_own({record("a's held send")});
    b->replace_own({record("b's refused one")});
    a->replace_own({record("a's held send"), record("a's second")});
    EXPECT_EQ(texts(on_disk()), (std::vector<std::string>{"b's refused one", "a's held send", "a's second"}));
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(b->adopt().adopted.empty()) << "a runs: its records are its own";

    a.reset();
    EXPECT_EQ(texts(on_disk()), (std::vector<std::string>{"b's refused one", "a's held send", "a's second"}))
        << "an ending desktop leaves its records";
    auto c = std::make_unique<UnsentMessagesFile>(folder, lab);
    EXPECT_EQ(texts(c->adopt().adopted), (std::vector<std::string>{"a's held send", "a's second"}));
    EXPECT_TRUE(b->adopt().adopted.empty()) << "taken over once";
    b->replace_own({});
    EXPECT_EQ(texts(on_disk()), (std::vector<std::string>{"a's held send", "a's second"}))
        << "b's rewrite keeps what c took over";
    c->replace_own({});
    b.reset();
    EXPECT_FALSE(std::filesystem::exists(file())) << "nothing left";
}

TEST_F(UnsentFileOnDisk, EveryFieldReadsBackAsWritten) {
    UnsentMessagesFile desktop(folder, lab);
    const UnsentMessageRecord text{.server = lab, .place = "channel", .conversation = conversation,
                                   .text = "née\nü \"quoted\"", .after = conversation, .began_at = 1'750'000'000,
                                   .maybe_stored = true, .failure = "timed out"};
    const UnsentMessageRecord file{.server = lab, .place = "dm", .conversation = conversation, .file = "/tmp/a b.png",
                                   .began_empty = true, .failure = "refused"};
    desktop.replace_own({text, file});
    auto expected = std::vector{text, file};
    for (auto& each : expected) each.owner = desktop.owner();
    EXPECT_EQ(on_disk(), expected);
}

TEST_F(UnsentFileOnDisk, RecordsOfAnOlderFileAndOfAnotherServerAreLeftToTheirOwn) {
    leave(json::to_compact_json(std::vector{record("older"), record("elsewhere", "", other_server)}));
    UnsentMessagesFile lab_desktop(folder, lab);
    EXPECT_EQ(texts(lab_desktop.adopt().adopted), std::vector<std::string>{"older"});
    lab_desktop.replace_own({});
    EXPECT_EQ(texts(on_disk()), std::vector<std::string>{"elsewhere"});
}

// What cannot be read whole may still hold someone's words: moved aside, each time under a new name.
TEST_F(UnsentFileOnDisk, AFileThatCannotBeTakenWholeIsMovedAsideUnderANewNameAndSaid) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t grown_to;   // made larger, without writing the bytes
        const char* said;
    };
    const Case cases[] = {
        {"cut short", "[{\"server\":\"http://lab\",\"text\":\"half of it", 0, "is not a list of unsent messages"},
         {"of another form", "{\"messages\":[]}", 0, "is not a list of unsent messages"},
         {"over the read limit", "[]", unsent_messages_file_limit + 1, "is larger than 64 MiB"},
    };
    UnsentMessagesFile desktop(folder, lab);
    std::set<std::string> kept;
    for (const auto& entry : cases) {
        leave(entry.text);
        if (entry.grown_to) std::filesystem::resize_file(file(), entry.grown_to);
        const std::string before = contents(file());
        const auto outcome = desktop.replace_own({record("new")});
        ASSERT_TRUE(outcome.moved_aside) << entry.name;
        EXPECT_NE(outcome.moved_aside->find(entry.said), std::string::npos) << *outcome.moved_aside;
        const auto now_aside = asides();
        ASSERT_EQ(now_aside.size(), kept.size() + 1) << entry.name << ": an earlier one was written over";
        for (const auto& name : now_aside) {
            if (kept.contains(name)) continue;
            EXPECT_NE(outcome.moved_aside->find(name), std::string::npos) << "says where: " << *outcome.moved_aside;
            EXPECT_EQ(contents(folder / name), before) << entry.name;
            kept.insert(name);
        }
        EXPECT_EQ(texts(on_disk()), std::vector<std::string>{"new"}) << entry.name;
    }
}

TEST_F(UnsentFileOnDisk, ASaveThatWouldPassTheReadLimitIsRefusedAndTheFileStays) {
    UnsentMessagesFile desktop(folder, lab);
    desktop.replace_own({record("kept")});
    const std::string before = contents(file());
    const std::string huge(unsent_messages_file_limit, 'x');
    EXPECT_THROW(desktop.replace_own({record("kept"), record(huge)}), std::exception);
    EXPECT_EQ(contents(file()), before);
}

}  // namespace
}  // namespace kestrion::gui::test
