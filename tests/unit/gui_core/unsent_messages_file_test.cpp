// The files of unsent messages, one set per desktop: each owner writes only its own, what another
// program adds to an owner's file stays, the files of a desktop that ended are taken over once by one
// rename, the folder is the desktop's own (never followed through a link), and a file that cannot be
// taken whole is moved aside under a name of its own instead of being written over.
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "gui/desktop/outbox/unsent_messages_file.hpp"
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

std::multiset<std::string> text_set(const std::vector<UnsentMessageRecord>& records) {
    const auto found = texts(records);
    return {found.begin(), found.end()};
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Another program's way of writing a file: a new file renamed over the old one.
void replace(const std::filesystem::path& path, const std::string& text) {
    write(path.string() + ".other", text);
    std::filesystem::rename(path.string() + ".other", path);
}

TEST(UnsentRecordRules, WhatAnOwnerDidNotWriteIsForeign) {
    struct Case {
        const char* name;
        std::vector<UnsentMessageRecord> file;
        std::vector<UnsentMessageRecord> written;
        std::vector<std::string> foreign;
    };
    const Case cases[] = {
        {"added beside the owner's", {record("a1"), record("added"), record("a2")}, {record("a1"), record("a2")},
         {"added"}},
        {"as written", {record("a1")}, {record("a1")}, {}},
        {"one of two equal ones is the owner's", {record("ok"), record("ok")}, {record("ok")}, {"ok"}},
        {"the owner's own removed by the other program", {record("added")}, {record("a1")}, {"added"}},
        {"another server's", {record("x", "", other_server)}, {}, {"x"}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(texts(foreign_records(entry.file, entry.written)), entry.foreign) << entry.name;
    }
}

TEST(UnsentRecordRules, ATakerAdoptsItsServersRecordsAndPassesTheOthersOn) {
    const auto shared = share_out({record("of an older version"), record("of one that ended", "0123abcd"),
                                   record("of another server", "0123abcd", other_server)},
                                  lab);
    EXPECT_EQ(texts(shared.adopted), (std::vector<std::string>{"of an older version", "of one that ended"}));
    for (const auto& each : shared.adopted) EXPECT_EQ(each.owner, "") << "no longer the ended desktop's";
    EXPECT_EQ(texts(shared.passed_on), std::vector<std::string>{"of another server"});
}

// A name in the folder says whose file it is; nothing else is taken for one, and no name of an owner
// reaches outside the folder.
TEST(UnsentRecordRules, AFileNameSaysItsOwnerAndKind) {
    const platform::ProcessIdentity process{.place = "00112233445566ff", .pid = 4242, .started = 917};
    const std::string named = owner_name(process);
    EXPECT_EQ(owner_process(named), process);
    EXPECT_FALSE(owner_process(owner_name(std::nullopt))) << "a bare nonce names no process";
    struct Case {
        std::string name;
        std::optional<UnsentFileKind> kind;
    };
    const Case cases[] = {
        {records_file_name(named), UnsentFileKind::records},
        {taken_file_name(named), UnsentFileKind::taken},
        {lock_file_name(named), UnsentFileKind::lock},
        {records_file_name(named) + ".tmp-12-34", UnsentFileKind::temporary},
        {"0123abcd.json", UnsentFileKind::records},
        {"notes.json", std::nullopt},
        {"..json", std::nullopt},
        {".json", std::nullopt},
        {"0123abcd.taken-nothex.json", std::nullopt},
        {"0123abcd.json.bak", std::nullopt},
        {"0123ABCD.json", std::nullopt},
    };
    for (const auto& entry : cases) {
        const auto parsed = parse_unsent_file_name(entry.name);
        EXPECT_EQ(parsed.has_value(), entry.kind.has_value()) << entry.name;
        if (parsed && entry.kind) {
            EXPECT_EQ(parsed->kind, *entry.kind) << entry.name;
        }
    }
    EXPECT_NE(taken_file_name(named), taken_file_name(named)) << "each take-over under a name of its own";
}

TEST(UnsentRecordRules, AnAsideNameIsNeverOneTaken) {
    const std::filesystem::path folder = "/config";
    struct Case {
        const char* name;
        std::set<std::string> taken;
        std::string stem;
        std::string suffix;
        std::string expected;
    };
    const Case cases[] = {
        {"none yet", {}, "unsent-messages.unreadable", ".json", "unsent-messages.unreadable.json"},
        {"the first taken", {"unsent-messages.unreadable.json"}, "unsent-messages.unreadable", ".json",
         "unsent-messages.unreadable-2.json"},
        {"a gap is filled", {"unsent-messages.unreadable.json", "unsent-messages.unreadable-3.json"},
         "unsent-messages.unreadable", ".json", "unsent-messages.unreadable-2.json"},
        {"a folder", {"unsent.unusable"}, "unsent.unusable", "", "unsent.unusable-2"},
    };
    for (const auto& entry : cases) {
        const auto name = aside_name(folder, entry.stem, entry.suffix, [&](const std::filesystem::path& path) {
            return entry.taken.contains(path.filename().string());
        });
        EXPECT_EQ(name, folder / entry.expected) << entry.name;
    }
}

// Root works in folders whatever their modes: while one lives, this thread is held to them as a user is.
class HeldToModes {
public:
    HeldToModes() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
        constexpr unsigned overrides = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH) | (1U << CAP_FOWNER);
        held[0].effective &= ~overrides;
        changed_ = ::syscall(SYS_capset, &header_, held) == 0;
    }
    HeldToModes(const HeldToModes&) = delete;
    HeldToModes& operator=(const HeldToModes&) = delete;
    ~HeldToModes() {
        if (changed_) ::syscall(SYS_capset, &header_, saved_);
    }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
};

class UnsentFilesOnDisk : public ::testing::Test {
protected:
    std::filesystem::path unsent() const { return folder / "unsent"; }
    std::filesystem::path own_file(const UnsentMessagesFile& owner) const {
        return unsent() / records_file_name(owner.owner());
    }
    std::filesystem::path last_rounds_file() const { return folder / "unsent-messages.json"; }
    std::unique_ptr<UnsentMessagesFile> desktop(const std::string& server = lab) const {
        return std::make_unique<UnsentMessagesFile>(folder, server);
    }
    static std::vector<UnsentMessageRecord> read(const std::filesystem::path& path) {
        return parse_unsent_file(contents(path)).records;
    }
    std::set<std::string> names(const std::filesystem::path& where, std::string_view prefix) const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(where)) {
            const auto name = entry.path().filename().string();
            if (name.starts_with(prefix)) found.insert(name);
        }
        return found;
    }

    kestrion::testing::TempHome home;
    std::filesystem::path folder = home.path() / "config";
};

// Two desktops of one server in one home: neither erases the other's, and neither takes the other's
// while it runs; once one has ended, the next to look takes its records over, and only it.
TEST_F(UnsentFilesOnDisk, TwoDesktopsKeepEachOthersAndOneTakesOverWhatAnEndedOneLeft) {
    auto a = desktop();
    auto b = desktop();
    a->save({record("a's held send")}, 0);
    b->save({record("b's refused one")}, 0);
    a->save({record("a's held send"), record("a's second")}, 0);
    EXPECT_EQ(texts(read(own_file(*a))), (std::vector<std::string>{"a's held send", "a's second"}));
    EXPECT_EQ(texts(read(own_file(*b))), std::vector<std::string>{"b's refused one"});
    struct stat info {};
    ASSERT_EQ(::stat(own_file(*a).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(unsent().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(b->take_over().records.empty()) << "a runs: its records are its own";

    const auto a_file = own_file(*a);
    a.reset();
    EXPECT_EQ(texts(read(a_file)), (std::vector<std::string>{"a's held send", "a's second"}))
        << "an ending desktop leaves its records";
    auto c = desktop();
    const TakenOver taken = c->take_over();
    EXPECT_EQ(texts(taken.records), (std::vector<std::string>{"a's held send", "a's second"}));
    EXPECT_EQ(taken.number, 1u);
    EXPECT_FALSE(std::filesystem::exists(a_file));
    EXPECT_EQ(texts(read(own_file(*c))), (std::vector<std::string>{"a's held send", "a's second"}))
        << "in the taker's file before the desktop has them";
    EXPECT_TRUE(b->take_over().records.empty()) << "taken over once";

    // Saved by the desktop once it has them; a save that has not seen them yet keeps them too.
    c->save({record("c's own")}, 0);
    EXPECT_EQ(text_set(read(own_file(*c))), (std::multiset<std::string>{"c's own", "a's held send", "a's second"}));
    c->save({record("a's held send")}, taken.number);
    EXPECT_EQ(texts(read(own_file(*c))), std::vector<std::string>{"a's held send"});
    c->save({}, taken.number);
    EXPECT_FALSE(std::filesystem::exists(own_file(*c))) << "nothing left, no file";
}

// However many desktops look at once, exactly one rename finds an ended desktop's file.
TEST_F(UnsentFilesOnDisk, ATakeOverIsWonOnce) {
    constexpr int rounds = 20;
    constexpr int lookers = 4;
    std::vector<std::unique_ptr<UnsentMessagesFile>> takers;
    for (int index = 0; index < lookers; ++index) takers.push_back(desktop());
    for (int round = 0; round < rounds; ++round) {
        auto ended = desktop();
        ended->save({record("one " + std::to_string(round)), record("two " + std::to_string(round))}, 0);
        ended.reset();
        std::vector<TakenOver> taken(lookers);
        std::vector<std::thread> threads;
        for (int index = 0; index < lookers; ++index) {
            threads.emplace_back([&, index] { taken[index] = takers[index]->take_over(); });
        }
        for (auto& thread : threads) thread.join();
        std::multiset<std::string> all;
        for (const auto& each : taken) {
            const auto found = text_set(each.records);
            all.insert(found.begin(), found.end());
        }
        EXPECT_EQ(all, (std::multiset<std::string>{"one " + std::to_string(round), "two " + std::to_string(round)}))
            << "round " << round;
    }
}

TEST_F(UnsentFilesOnDisk, EveryFieldReadsBackAsWritten) {
    auto writer = desktop();
    const UnsentMessageRecord text{.server = lab, .place = "channel", .conversation = conversation,
                                   .text = "née\nü \"quoted\"", .after = conversation, .began_at = 1'750'000'000,
                                   .maybe_stored = true, .failure = "timed out", .attempt = new_attempt_id()};
    const UnsentMessageRecord file{.server = lab, .place = "dm", .conversation = conversation, .file = "/tmp/a b.png",
                                   .began_empty = true, .failure = "refused", .attempt = new_attempt_id()};
    writer->save({text, file}, 0);
    writer.reset();
    EXPECT_EQ(desktop()->take_over().records, (std::vector{text, file}));
}

// Records another program puts in a running desktop's file, in place or by a file renamed over it: the
// owner's saves keep them, no other desktop takes them while it runs, and once it has ended they are
// taken over with the rest.
TEST_F(UnsentFilesOnDisk, RecordsAddedForARunningOwnerStayAndAreTakenOverOnceItEnds) {
    for (const bool in_place : {true, false}) {
        SCOPED_TRACE(in_place ? "in place" : "renamed over");
        std::filesystem::remove_all(unsent());
        auto owner = desktop();
        auto other = desktop();
        owner->save({record("mine")}, 0);
        const std::string added = json::to_compact_json(std::vector{record("mine"), record("added")});
        if (in_place) {
            write(own_file(*owner), added);
        } else {
            replace(own_file(*owner), added);
        }
        EXPECT_TRUE(other->take_over().records.empty()) << "its owner runs";
        owner->save({record("mine"), record("newer")}, 0);
        EXPECT_EQ(text_set(read(own_file(*owner))), (std::multiset<std::string>{"mine", "newer", "added"}));
        owner->save({}, 0);
        EXPECT_EQ(texts(read(own_file(*owner))), std::vector<std::string>{"added"}) << "not the owner's to erase";
        owner.reset();
        EXPECT_EQ(texts(other->take_over().records), std::vector<std::string>{"added"});
    }
}

// Whether an owner runs is told by its process, wherever /proc can tell: a lock file replaced by a new
// unlocked one, or a lock another process holds, changes nothing. Only an owner named without its
// process is judged by its lock. Each case leaves a file of records under an owner's name.
TEST_F(UnsentFilesOnDisk, AnOwnerIsJudgedByItsProcessAndOnlyElseByItsLock) {
    const auto& self = platform::this_process();
    ASSERT_TRUE(self) << "/proc names this process";
    // A desktop of another process that runs, and one that has ended: children, the second waited for.
    const pid_t alive = ::fork();
    if (alive == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(alive, 0);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    const auto child_identity = platform::process_identity(child);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const auto alive_identity = platform::process_identity(alive);
    ASSERT_TRUE(alive_identity);
    const std::string running = owner_name(alive_identity);
    const std::string ended = owner_name(platform::ProcessIdentity{
        self->place, child, child_identity ? child_identity->started : self->started});
    const std::string later = owner_name(platform::ProcessIdentity{self->place, self->pid, self->started + 1});
    const std::string elsewhere = owner_name(platform::ProcessIdentity{"ffffffffffffffff", 1, 1});
    const std::string bare = owner_name(std::nullopt);
    enum class Lock { none, free, held_by_another, replaced_unlocked };
    struct Case {
        const char* name;
        std::string owner;
        Lock lock;
        bool taken;
    };
    const Case cases[] = {
        {"a running process whose lock file was replaced by an unlocked one", running, Lock::replaced_unlocked,
         false},
        {"a running process without a lock file", running, Lock::none, false},
        {"an ended process whose lock another process holds", ended, Lock::held_by_another, true},
        {"a later process under the same id", later, Lock::none, true},
        {"another place, its lock held", elsewhere, Lock::held_by_another, false},
        {"another place, its lock free", elsewhere, Lock::free, true},
        {"no process named, its lock held", bare, Lock::held_by_another, false},
        {"no process named, no lock file", bare, Lock::none, true},
    };
    auto taker = desktop();
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto records = unsent() / records_file_name(entry.owner);
        write(records, json::to_compact_json(std::vector{record(entry.name)}));
        const auto lock_path = unsent() / lock_file_name(entry.owner);
        platform::OpenFile holder(-1);
        if (entry.lock == Lock::replaced_unlocked) replace(lock_path, "");
        if (entry.lock == Lock::free || entry.lock == Lock::held_by_another) write(lock_path, "");
        if (entry.lock == Lock::held_by_another) {
            holder = platform::OpenFile(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
        }
        const auto taken = taker->take_over();
        EXPECT_EQ(!taken.records.empty(), entry.taken);
        EXPECT_EQ(std::filesystem::exists(records), !entry.taken);
        holder = platform::OpenFile(-1);
        std::filesystem::remove(records);
        std::filesystem::remove(lock_path);
    }
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
}

// The replaced lock file is noticed by its owner, which holds a new one under its name.
TEST_F(UnsentFilesOnDisk, AnOwnerMakesAgainTheFilesAnotherProgramReplaced) {
    auto owner = desktop();
    owner->save({record("mine")}, 0);
    const auto lock_path = unsent() / lock_file_name(owner->owner());
    replace(lock_path, "");
    std::filesystem::remove(own_file(*owner));
    EXPECT_TRUE(owner->keep_own().empty());
    const platform::OpenFile lock(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_NE(::flock(lock.get(), LOCK_EX | LOCK_NB), 0) << "locked by its owner again";
    EXPECT_EQ(texts(read(own_file(*owner))), std::vector<std::string>{"mine"}) << "its records written again";
}

// The folder is the desktop's own: whatever is in its place is moved aside within the settings folder
// (never followed, nothing outside changed), said, and the folder made again with the records in it.
TEST_F(UnsentFilesOnDisk, AFolderInAStateItCannotUseIsMovedAsideAndMadeAgain) {
    const auto outside = home.path() / "someone else's";
    enum class Thing { link, dangling_link, file, fifo };
    struct Case {
        const char* name;
        Thing thing;
        const char* said;
    };
    const Case cases[] = {
        {"a link to another folder", Thing::link, "is a symbolic link"},
        {"a dangling link", Thing::dangling_link, "is a symbolic link"},
        {"a file", Thing::file, "is not a folder"},
        {"a FIFO", Thing::fifo, "is not a folder"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(outside);
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(outside);
        ::chmod(outside.c_str(), 0755);
        write(outside / "theirs", "left alone");
        switch (entry.thing) {
        case Thing::link: std::filesystem::create_directory_symlink(outside, unsent()); break;
        case Thing::dangling_link: std::filesystem::create_symlink(home.path() / "nowhere", unsent()); break;
        case Thing::file: write(unsent(), "a file"); break;
        case Thing::fifo: ASSERT_EQ(::mkfifo(unsent().c_str(), 0600), 0); break;
        }
        auto owner = desktop();
        const auto said = owner->save({record("typed meanwhile")}, 0);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(entry.said), std::string::npos) << said[0];
        EXPECT_NE(said[0].find((folder / "unsent.unusable").string()), std::string::npos) << said[0];
        EXPECT_EQ(names(folder, "unsent."), std::set<std::string>{"unsent.unusable"});
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(unsent())));
        EXPECT_EQ(texts(read(own_file(*owner))), std::vector<std::string>{"typed meanwhile"});
        EXPECT_EQ(names(outside, ""), std::set<std::string>{"theirs"});
        struct stat info {};
        ASSERT_EQ(::stat(outside.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0755u) << "no mode changed on a folder it did not make";

        // Taken away while it runs: made again at the next look, the records written again.
        std::filesystem::remove_all(unsent());
        EXPECT_TRUE(owner->keep_own().empty());
        EXPECT_EQ(texts(read(own_file(*owner))), std::vector<std::string>{"typed meanwhile"});
    }
}

// The shared file of the last round is taken over once, as a file of a desktop that ended: not while a
// desktop of that round runs (each holds its own lock in unsent-owners/, and its records are its own),
// and not held up by the shared lock another process holds for ever. Another server's records in it go
// on to a desktop of that server.
TEST_F(UnsentFilesOnDisk, TheLastRoundsFileIsTakenOverOnceNoDesktopOfThatRoundRuns) {
    const std::string earlier_owner(32, 'a');
    write(last_rounds_file(), json::to_compact_json(std::vector{record("older"), record("of one running", earlier_owner),
                                                                record("elsewhere", "", other_server)}));
    write(folder / "unsent-owners" / (earlier_owner + ".lock"), "");
    const platform::OpenFile earlier_desktop(
        ::open((folder / "unsent-owners" / (earlier_owner + ".lock")).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(earlier_desktop.get(), LOCK_EX | LOCK_NB), 0);
    write(folder / "unsent-messages.lock", "");
    const platform::OpenFile held_for_ever(::open((folder / "unsent-messages.lock").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held_for_ever.get(), LOCK_EX | LOCK_NB), 0);

    auto lab_desktop = desktop();
    EXPECT_TRUE(lab_desktop->take_over().records.empty()) << "a desktop of the last round runs";
    EXPECT_TRUE(std::filesystem::exists(last_rounds_file())) << "left to it";

    ::flock(earlier_desktop.get(), LOCK_UN);
    EXPECT_EQ(text_set(lab_desktop->take_over().records), (std::multiset<std::string>{"older", "of one running"}));
    EXPECT_FALSE(std::filesystem::exists(last_rounds_file()));
    EXPECT_TRUE(lab_desktop->take_over().records.empty()) << "once";
    EXPECT_EQ(texts(desktop(other_server)->take_over().records), std::vector<std::string>{"elsewhere"});
}

// What cannot be read whole may still hold someone's words: moved aside, each time under a new name,
// whether it is the last round's file, a file of an ended desktop, or what another program left at a
// running desktop's own name.
TEST_F(UnsentFilesOnDisk, AFileThatCannotBeTakenWholeIsMovedAsideUnderANewNameAndSaid) {
    enum class Where { last_round, ended_owner, own };
    struct Case {
        const char* name;
        Where where;
        std::string text;
        std::size_t grown_to;   // made larger, without writing the bytes
        const char* said;
    };
    const Case cases[] = {
        {"cut short", Where::last_round, "[{\"server\":\"http://lab\",\"text\":\"half of it", 0,
         "is not a list of unsent messages"},
        {"of another form", Where::ended_owner, "{\"messages\":[]}", 0, "is not a list of unsent messages"},
        {"over the read limit", Where::last_round, "[]", unsent_messages_file_limit + 1, "is larger than 64 MiB"},
        {"garbage at the owner's own name", Where::own, "garbage", 0, "is not a list of unsent messages"},
    };
    auto owner = desktop();
    owner->save({record("mine")}, 0);
    std::set<std::string> kept;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto path = entry.where == Where::last_round ? last_rounds_file()
                          : entry.where == Where::own      ? own_file(*owner)
                                                           : unsent() / records_file_name(owner_name(std::nullopt));
        replace(path, entry.text);
        if (entry.grown_to) std::filesystem::resize_file(path, entry.grown_to);
        const std::string before = contents(path);
        const auto said = entry.where == Where::own ? owner->keep_own() : owner->take_over().said;
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(entry.said), std::string::npos) << said[0];
        const auto now_aside = names(folder, "unsent-messages.unreadable");
        ASSERT_EQ(now_aside.size(), kept.size() + 1) << "an earlier one was written over";
        for (const auto& name : now_aside) {
            if (kept.contains(name)) continue;
            EXPECT_NE(said[0].find(name), std::string::npos) << "says where: " << said[0];
            EXPECT_EQ(contents(folder / name), before);
            kept.insert(name);
        }
        EXPECT_EQ(texts(read(own_file(*owner))), std::vector<std::string>{"mine"});
    }
}

TEST_F(UnsentFilesOnDisk, ASaveThatWouldPassTheReadLimitIsRefusedAndTheFileStays) {
    auto owner = desktop();
    owner->save({record("kept")}, 0);
    const std::string before = contents(own_file(*owner));
    const std::string huge(unsent_messages_file_limit, 'x');
    EXPECT_THROW(owner->save({record("kept"), record(huge)}, 0), std::exception);
    EXPECT_EQ(contents(own_file(*owner)), before);
}

// A taker killed half way through its fold leaves what it took both in its own file and in the taken
// file, and what it passed on to another server both beside the taken file and in it: the next takers
// show each attempt once, whether the files name their attempts or (older ones) do not, while two equal
// records of one file stay two; and a copy that turns up later is not taken in again.
TEST_F(UnsentFilesOnDisk, WhatAKilledTakerLeftTwiceIsOneRowEach) {
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "attempts written" : "an older version's files");
        std::filesystem::remove_all(unsent());
        std::vector<UnsentMessageRecord> taken = {record("ok"), record("ok"), record("elsewhere", "", other_server)};
        auto own = std::vector{record("the killed taker's own")};
        if (named) {
            for (auto& each : taken) each.attempt = new_attempt_id();
            own[0].attempt = new_attempt_id();
        }
        own.insert(own.end(), taken.begin(), taken.begin() + 2);
        const std::string killed = owner_name(std::nullopt);
        write(unsent() / records_file_name(killed), json::to_compact_json(own));
        write(unsent() / taken_file_name(killed), json::to_compact_json(taken));
        write(unsent() / records_file_name(owner_name(std::nullopt)), json::to_compact_json(std::vector{taken[2]}));

        auto taker = desktop();
        const auto first = taker->take_over();
        EXPECT_EQ(text_set(first.records), (std::multiset<std::string>{"the killed taker's own", "ok", "ok"}));
        EXPECT_EQ(text_set(read(own_file(*taker))), text_set(first.records)) << "kept once each";
        EXPECT_EQ(texts(desktop(other_server)->take_over().records), std::vector<std::string>{"elsewhere"});

        write(unsent() / records_file_name(owner_name(std::nullopt)), json::to_compact_json(own));
        EXPECT_TRUE(taker->take_over().records.empty()) << "a copy found later";
        EXPECT_EQ(text_set(read(own_file(*taker))), text_set(first.records));
    }
}

// A file passed over while it holds nothing of this server is read again as soon as anything about it
// changes, even written in place within the same second to the same size (at the next whole look: here
// every look is one).
TEST_F(UnsentFilesOnDisk, AFilePassedOverIsReadAgainOnceItChanges) {
    const std::string near_server = "http://laz";
    ASSERT_EQ(near_server.size(), lab.size());
    const auto path = unsent() / records_file_name(owner_name(std::nullopt));
    write(path, json::to_compact_json(std::vector{record("not yet", "", near_server)}));
    auto taker = std::make_unique<UnsentMessagesFile>(folder, lab, std::chrono::milliseconds(0));
    EXPECT_TRUE(taker->take_over().records.empty());
    EXPECT_TRUE(taker->take_over().records.empty()) << "passed over";
    const auto size = std::filesystem::file_size(path);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::string text = json::to_compact_json(std::vector{record("not yet", "", lab)});
        ASSERT_EQ(text.size(), size);
        file << text;
    }
    EXPECT_EQ(texts(taker->take_over().records), std::vector<std::string>{"not yet"});
}

// Reading needs no writing. Where the settings folder cannot be written (a disk remounted read-only),
// what an earlier session left is read where it is, given as not yet kept, and taken over (once, no row
// twice) as soon as it can be; the desktop's own folder with a mode it cannot work with is given back
// its own. Each case runs in a child of its own mount namespace, held to modes as a user is; its exit
// code counts the steps up to the first that went wrong.
TEST_F(UnsentFilesOnDisk, WhatCannotBeTakenOverIsReadWhereItIsAndTakenOnceItCan) {
    enum class Locked { remounted_read_only, read_only_without_unsent, unsent_0000, unsent_0500 };
    struct Case {
        const char* name;
        Locked locked;
    };
    const Case cases[] = {
        {"the settings folder remounted read-only", Locked::remounted_read_only},
        {"read-only, no unsent/, the last round's file in it", Locked::read_only_without_unsent},
        {"unsent/ of mode 0000", Locked::unsent_0000},
        {"unsent/ of mode 0500", Locked::unsent_0500},
    };
    constexpr int unavailable = 1;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::filesystem::remove_all(folder);
        const bool read_only = entry.locked == Locked::remounted_read_only ||
                               entry.locked == Locked::read_only_without_unsent;
        const bool last_round = entry.locked == Locked::read_only_without_unsent;
        const auto left = last_round ? last_rounds_file() : unsent() / records_file_name(owner_name(std::nullopt));
        write(left, json::to_compact_json(std::vector{record("left earlier"), record("left too")}));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int step = unavailable;
#define STEP(condition) \
    ++step;             \
    if (!(condition)) ::_exit(step)
            const auto remount = [&](unsigned long flags) {
                return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | flags, nullptr) == 0;
            };
            if (read_only) {
                if (::unshare(CLONE_NEWNS) != 0 ||
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 || !remount(MS_RDONLY)) {
                    ::_exit(unavailable);
                }
            } else {
                ::chmod(unsent().c_str(), entry.locked == Locked::unsent_0000 ? 0000 : 0500);
            }
            const HeldToModes held;
            auto owner = desktop();
            const auto shown = owner->take_over();
            STEP(text_set(shown.records) == (std::multiset<std::string>{"left earlier", "left too"}));
            STEP(shown.unkept.has_value() == read_only);
            if (read_only) {
                STEP(std::filesystem::exists(left));
                bool refused = false;
                try {
                    owner->save({record("typed meanwhile")}, shown.number);
                } catch (const std::exception&) {
                    refused = true;
                }
                STEP(refused);
                STEP(owner->take_over().records.empty());
                STEP(remount(0));
            } else {
                struct stat info {};
                STEP(::stat(unsent().c_str(), &info) == 0 && (info.st_mode & 0777) == 0700);
                owner->save({record("typed meanwhile")}, shown.number);
            }
            STEP(owner->keep_own().empty());
            const auto later = owner->take_over();
            STEP(later.records.empty());
            STEP(!later.unkept);
            STEP(!std::filesystem::exists(left));
            STEP(text_set(read(own_file(*owner))) == (std::multiset<std::string>{"typed meanwhile"}));
#undef STEP
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == unavailable) {
            std::cout << "no mount namespace here: " << entry.name << " not tried\n";
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the step of that number (from 2) went wrong";
    }
}

// In a process-id namespace that kept the host's /proc (a sandbox without its own), /proc names other
// processes by the numbers of this one's: no owner there is named by its process, and whether it runs is
// its lock's to say. A desktop of the sandbox that was killed is taken over by the next one started there,
// and one that runs is not.
TEST_F(UnsentFilesOnDisk, InANamespaceWithoutItsOwnProcAnOwnerIsJudgedByItsLock) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t sandbox = ::fork();
    ASSERT_GE(sandbox, 0);
    if (sandbox == 0) {
        // Exit codes: 0 as it should be, 2 no namespace to be had here, others the step that failed.
        if (::unshare(CLONE_NEWPID) != 0) ::_exit(2);
        const pid_t init = ::fork();
        if (init == 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            for (;;) ::pause();
        }
        const auto waited = [](pid_t child) {
            int status = 0;
            ::waitpid(child, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
        };
        // A desktop that runs until it is killed, once it has kept its record.
        const pid_t running = ::fork();
        if (running == 0) {
            UnsentMessagesFile owner(folder, lab);
            if (owner_process(owner.owner())) ::_exit(10);
            owner.save({record("kept in a sandbox")}, 0);
            ::close(ready[0]);
            ::write(ready[1], "k", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1) ::_exit(11);
        // Another desktop started in the sandbox, which looks once.
        const auto look = [&](bool expect_taken) {
            const pid_t child = ::fork();
            if (child == 0) {
                UnsentMessagesFile taker(folder, lab);
                ::_exit(taker.take_over().records.empty() == !expect_taken ? 0 : 1);
            }
            return waited(child);
        };
        if (look(false) != 0) ::_exit(12);
        ::kill(running, SIGKILL);
        ::waitpid(running, nullptr, 0);
        if (look(true) != 0) ::_exit(13);
        ::kill(init, SIGKILL);
        ::_exit(0);
    }
    ::close(ready[0]);
    ::close(ready[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(sandbox, &status, 0), sandbox);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no process-id namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: named by a process; 11: never kept; 12: a running one taken; "
                                         "13: a killed one not taken";
}

}  // namespace
}  // namespace kestrion::gui::test
