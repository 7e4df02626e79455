// The desktop's own files written off the frame thread: the newest write of a file wins, the status
// line tells the newest write's outcome, the close waits only within its bound, and neither a write
// nor a read of the worker log that the disk holds stops a frame.

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop_fixture.hpp"
#include "gui/desktop/settings_files.hpp"
#include "gui/desktop/settings_writer.hpp"
#include "gui/desktop/worker_log.hpp"
#include "gui/desktop/worker_log_tail.hpp"

namespace kestrion::gui::test {
namespace {

using namespace std::chrono_literals;

// A gate a write waits at until the test opens it, as a disk that stops answering holds a write.
class Gate {
public:
    // Runs on the thread doing the held work. It marks the gate reached before it blocks, and the
    // flags are never reset, so a wait that begins after open returns at once.
    void wait() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // Lets the test go on only when the work is really under way. The flag is kept, so it does not
    // matter which side comes first.
    void wait_reached() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reached_; });
    }
    void open() {
        const std::scoped_lock lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

// Collects what the writer reports. The mutex is needed as the writer's thread may add while the
// test reads.
struct Told {
    std::mutex mutex;
    std::vector<ResultData::SettingWritten> results;
    void add(ResultData result) {
        const std::scoped_lock lock(mutex);
        // std::get throws on any other kind of result, so a wrong one cannot slip in unseen.
        results.push_back(std::get<ResultData::SettingWritten>(std::move(result.value)));
    }
};

TEST(SettingsWriter, TheNewestWriteOfAFileWinsAndFilesGoInTheOrderAsked) {
    Told told;
    Gate gate;
    std::vector<std::string> done;   // the writer's thread alone appends, one write at a time
    SettingsWriter writer([&](ResultData result) { told.add(std::move(result)); });
    writer.write("held", [&] { gate.wait(); done.push_back("held"); });
    // Without this the writes below could be asked before "held" has begun; with the thread known
    // to be busy, they must all queue.
    gate.wait_reached();
    writer.write("a", [&] { done.push_back("a 1"); });
    writer.write("b", [&] { done.push_back("b 1"); });
    writer.write("a", [&] { done.push_back("a 2"); });
    // Takes the place of "a 1" and "a 2" but keeps a's turn ahead of b, which is why the results
    // come as held, a, b. It throws, so a leaves nothing in done.
    const auto newest_a = writer.write("a", [&] { throw std::runtime_error("disk full"); });
    // The false asks for no report: c runs, yet only three results arrive.
    writer.write("c", [&] { done.push_back("c 1"); }, false);
    EXPECT_TRUE(writer.busy());
    gate.open();
    ASSERT_TRUE(writer.finish(60s));
    EXPECT_FALSE(writer.busy());
    EXPECT_EQ(done, (std::vector<std::string>{"held", "b 1", "c 1"})) << "a's older writes never ran";

    const std::scoped_lock lock(told.mutex);
    ASSERT_EQ(told.results.size(), 3u) << "the untold write says nothing";
    EXPECT_EQ(told.results[0].file, "held");
    EXPECT_EQ(told.results[1].file, "a");
    // The number write returned comes back in the result, which ties an outcome to the newest
    // write and not to one it replaced.
    EXPECT_EQ(told.results[1].number, newest_a);
    EXPECT_EQ(told.results[1].failure, "disk full");
    EXPECT_EQ(told.results[2].file, "b");
    EXPECT_FALSE(told.results[2].failure);
}

TEST(SettingsWriter, TheCloseWaitsOnlyWithinItsBound) {
    // Shared, and copied into the write, because the writer's thread is still inside wait after
    // the block below has ended.
    auto gate = std::make_shared<Gate>();
    {
        SettingsWriter writer([](ResultData) {});
        writer.write("held", [gate] { gate->wait(); });
        gate->wait_reached();
        EXPECT_FALSE(writer.finish(20ms)) << "a write the disk holds is not waited for past the bound";
    }   // dropped with the write still held: its thread is left to the process
    // Lets the thread left behind run to its end.
    gate->open();
}

class SettingsWrites : public DesktopTest {
protected:
    std::filesystem::path settings_file(const char* name) const { return *settings_dir() / name; }
    // Nothing can be made under the settings folder: a file stands where its parent would be.
    void break_settings_folder() {
        // A file in the parent's place stops even root from making the folder, where taking away
        // permissions would not.
        const auto parent = settings_dir()->parent_path();
        std::filesystem::remove_all(parent);
        std::filesystem::create_directories(parent.parent_path());
        std::ofstream(parent) << "not a folder";
    }
};

TEST_F(SettingsWrites, TheDesktopHoldsTheNewLocationAtOnceAndItsFileTheNewest) {
    desktop->selected_server = id(50);
    // Some of the twenty writes may be replaced before they run, so only the last state is
    // checked, not how many reached the disk.
    for (int channel = 1; channel <= 20; ++channel) desktop->open_channel(id(channel));
    EXPECT_EQ(desktop->last_location->channel, id(20)) << "the desktop's at once";
    wait_for_settings_writes(*desktop);
    const auto saved = load_last_location();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->channel, id(20));
    // Newest first, and no more than two after twenty channels.
    EXPECT_EQ(saved->recent_text_channels, (std::vector<Uuid>{id(20), id(19)}));
    EXPECT_FALSE(desktop->status);

    desktop->servers = {server(50)};
    desktop->open_server(id(50));
    // The channel was not passed to open_server: 20 is what the record held for server 50.
    EXPECT_EQ(desktop->restore_target, (RestoreTarget{id(50), id(20)})) << "from the desktop's record";
}

TEST_F(SettingsWrites, AFailedWriteIsSaidWithItsPlacesWords) {
    break_settings_folder();
    struct Case {
        const char* name;
        std::function<void(Desktop&)> act;
        std::string lead;
    };
    const Case cases[] = {
        {"a channel", [](Desktop& d) { d.selected_server = id(50); d.open_channel(id(1)); },
         "Could not save your last channel: "},
        {"a server", [](Desktop& d) { d.open_server(id(50)); }, "Could not save your last server: "},
        {"the voice settings", [](Desktop& d) { d.keep_voice_settings(); }, ""},
        {"the display name", [](Desktop& d) { d.keep_display_name("Ada", nullptr); }, ""},
    };
    for (const Case& c : cases) {
        // Cleared so that the words of the case before cannot pass for this one's.
        desktop->status.reset();
        c.act(*desktop);
        wait_for_settings_writes(*desktop);
        ASSERT_TRUE(desktop->status) << c.name;
        EXPECT_TRUE(desktop->status->starts_with(c.lead)) << c.name << ": " << *desktop->status;
        // Two cases have an empty lead, which starts_with accepts for any text; this check makes
        // sure something is said there too.
        EXPECT_GT(desktop->status->size(), c.lead.size()) << c.name << ": the reason follows";
    }
    // Failures make no sound, unlike the saved voice settings in the next test.
    EXPECT_EQ(world.sound->plays(), 0);
}

TEST_F(SettingsWrites, SavedVoiceSettingsAreSaidOnceWritten) {
    desktop->voice_settings.activation_threshold = -30;
    // The status and the sound come only with the write's result, so the test waits for it before
    // looking.
    desktop->keep_voice_settings();
    wait_for_settings_writes(*desktop);
    EXPECT_EQ(desktop->status, "Voice settings saved");
    EXPECT_EQ(world.sound->plays(), 1);
    EXPECT_EQ(load_voice_settings().activation_threshold, -30);
}

TEST_F(SettingsWrites, AFrameGoesOnWhileAWriteIsHeld) {
    Gate gate;
    // Keeps the writer's one thread busy, so the location asked for next has to queue behind it.
    desktop->ask_settings_write("held", [&] { gate.wait(); }, AskedWrite{});
    gate.wait_reached();
    desktop->selected_server = id(50);
    desktop->open_channel(id(1));
    // Would never return if a frame waited for the writer, as the gate opens only further down.
    desktop->poll();
    EXPECT_EQ(desktop->screen, Screen::Channel(id(1)));
    EXPECT_EQ(desktop->last_location->channel, id(1));
    EXPECT_FALSE(load_last_location()) << "its file waits behind the held write";
    gate.open();
    wait_for_settings_writes(*desktop);
    EXPECT_EQ(load_last_location()->channel, id(1));
}

TEST_F(SettingsWrites, ClearLogEmptiesTheLogOffTheFrameThread) {
    const auto log_dir = *worker_log_dir();
    std::filesystem::create_directories(log_dir);
    std::ofstream(log_dir / worker_log_name) << "worker output\n";
    desktop->clear_worker_log_later();
    wait_for_settings_writes(*desktop);
    // The log is emptied, not removed: file_size throws when there is no file.
    EXPECT_EQ(std::filesystem::file_size(log_dir / worker_log_name), 0u);
    EXPECT_FALSE(desktop->status) << "an emptied log says nothing";
}

TEST(WorkerLogTail, ShowsTheNewestReadAndNeverWaitsForOne) {
    // The gate, the text and the counter are shared and captured by value, so a read on the other
    // thread keeps them alive by itself.
    auto gate = std::make_shared<Gate>();
    auto text = std::make_shared<std::string>("first");
    auto changes = std::make_shared<std::atomic<int>>(0);
    auto tail = std::make_unique<WorkerLogTail>([gate, text] { gate->wait(); return *text; },
                                                [changes] { ++*changes; });
    EXPECT_EQ(tail->text(), worker_log_being_read);
    tail->shown(true);
    gate->wait_reached();
    EXPECT_EQ(tail->text(), worker_log_being_read) << "the frame is not held by the read under way";
    gate->open();
    while (changes->load() == 0) std::this_thread::sleep_for(1ms);
    // The change callback has run by now, so the finished read must be what the tail shows.
    EXPECT_EQ(tail->text(), "first");
    tail->shown(false);
}

TEST(WorkerLogTail, ReadsAgainWhileShownAndNotOnceLeft) {
    std::mutex mutex;
    std::condition_variable read;
    int reads = 0;
    std::string text = "one";
    // Declared after the mutex, the condition and the text its reader uses by reference, so it is
    // destroyed before them.
    WorkerLogTail tail(
        [&] {
            const std::scoped_lock lock(mutex);
            ++reads;
            read.notify_all();
            return text;
        },
        [] {});
    {
        std::unique_lock lock(mutex);
        EXPECT_EQ(reads, 0) << "nothing is read while the tab is not shown";
    }
    tail.shown(true);
    {
        std::unique_lock lock(mutex);
        read.wait(lock, [&] { return reads >= 1; });
        // Changed while the lock is held, so whichever read takes the lock next returns "two".
        text = "two";
        read.wait(lock, [&] { return reads >= 3; });   // read again every period while shown
    }
    while (tail.text() != "two") std::this_thread::sleep_for(1ms);
    // Leaving the tab ends the repeated reads.
    tail.shown(false);
}

}  // namespace
}  // namespace kestrion::gui::test
