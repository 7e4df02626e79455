/*
 * Runs the file dialog and the link opener against small shell scripts that take the place of the
 * desktop's programs. The scripts report what they were given through files in the test's own
 * folder, and one is held open by a file it waits for. Both classes work in the background: a test
 * starts them, then asks for the answer or failure until it comes, and each is handed over once.
 * Where a wake callback is passed, its calls are counted in state that the callback shares.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "gui/shell/xdg_link_opener.hpp"
#include "gui/shell/zenity_file_dialog.hpp"

namespace kestrion::gui {
namespace {

// Bounds a hung test only; the waits below end as soon as their event happens.
constexpr auto give_up_after = std::chrono::seconds(60);

class ShellServices : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs running side by side out of each
        // other's folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("kestrion-shell-services-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string stand_in(const std::string& name, const std::string& body) {
        const auto path = dir_ / name;
        // The stream is closed at the end of this statement, which matters because Linux refuses
        // to run a file that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    // A file that can't be opened reads as empty text, so a script that never wrote its file fails
    // the comparison instead of stopping the test.
    static std::string read_file(const std::filesystem::path& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Gives nothing only when the time runs out; a cancelled dialog still gives an answer, with no
    // paths in it. The answer is taken from the dialog here, so the caller has to keep it.
    std::optional<FileChoice> wait_for_answer(FileDialog& dialog) {
        const auto deadline = std::chrono::steady_clock::now() + give_up_after;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto chosen = dialog.take_chosen()) return chosen;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    std::filesystem::path dir_;
};

TEST_F(ShellServices, DialogHandsOverTheChosenPathsOnce) {
    const auto args = dir_ / "args";
    const auto release = dir_ / "release";
    // The script writes its arguments one to a line, then waits for the `release` file, so the
    // dialog is certain to be open during the checks before that file is made. One of the paths it
    // prints has a space and a "|" in it, and only the line break may split them.
    ZenityFileDialog dialog(stand_in("zenity", "printf '%s\\n' \"$@\" > '" + args.string() +
                                                   "'\nwhile [ ! -e '" + release.string() +
                                                   "' ]; do sleep 0.01; done\nprintf '/tmp/a b|c.png\\n/tmp/d.txt\\n'\n"));
    EXPECT_EQ(dialog.take_chosen(), std::nullopt);   // nothing started
    ASSERT_TRUE(dialog.start("channel a"));
    EXPECT_FALSE(dialog.start("channel b"));         // one dialog at a time
    EXPECT_EQ(dialog.take_chosen(), std::nullopt);   // the user has not chosen yet
    std::ofstream(release).put('x');
    const auto chosen = wait_for_answer(dialog);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->purpose, "channel a");
    EXPECT_EQ(chosen->paths, (std::vector<std::filesystem::path>{"/tmp/a b|c.png", "/tmp/d.txt"}));
    // The fourth argument is itself a line break. The three at the end are the one after
    // "--separator", the argument, and the one printed after it.
    EXPECT_EQ(read_file(args), "--file-selection\n--multiple\n--separator\n\n\n");
    EXPECT_EQ(dialog.take_chosen(), std::nullopt);   // handed over once
    // The `release` file is still there, so this second run of the script ends without waiting.
    EXPECT_TRUE(dialog.start("channel b"));          // and a new one may open
}

TEST_F(ShellServices, CancelledOrMissingDialogGivesNothing) {
    ZenityFileDialog cancelled(stand_in("zenity", "exit 1\n"));
    ASSERT_TRUE(cancelled.start("dm"));
    // A cancelled dialog has to give an answer too, or the caller could not tell it from one still
    // open.
    const auto answer = wait_for_answer(cancelled);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->paths.empty());

    ZenityFileDialog missing((dir_ / "no-such-program").string());
    // A program that can't be run is known at the start, so there is no answer to wait for.
    EXPECT_FALSE(missing.start("dm"));
}

// A frame takes the dialog's answer, and an idle window draws no frame until something wakes it: the
// dialog's end wakes it, and the one frame that follows finds the answer there, whatever it is.
TEST_F(ShellServices, TheDialogsEndWakesTheWindowWithItsAnswer) {
    struct Case {
        const char* what;
        const char* body;
        std::vector<std::filesystem::path> paths;
    };
    const Case cases[] = {
        {"files chosen", "printf '/tmp/a.png\\n/tmp/b.txt\\n'\n", {"/tmp/a.png", "/tmp/b.txt"}},
        {"cancelled", "exit 1\n", {}},
        {"ended by a signal", "kill -9 $$\n", {}},
    };
    for (const auto& c : cases) {
        struct Wakes {
            std::mutex mutex;
            std::condition_variable came;
            int count = 0;
        };
        // The callback holds its own share of the count, which therefore lasts as long as the
        // dialog or a thread of it may still call it.
        const auto wakes = std::make_shared<Wakes>();
        ZenityFileDialog dialog(stand_in("zenity", c.body), [wakes] {
            const std::lock_guard lock(wakes->mutex);
            ++wakes->count;
            wakes->came.notify_all();
        });
        ASSERT_TRUE(dialog.start("channel a")) << c.what;
        {
            std::unique_lock lock(wakes->mutex);
            // The count is tested under the lock, so a wake that came before the wait began is not
            // missed.
            ASSERT_TRUE(wakes->came.wait_for(lock, give_up_after, [&] { return wakes->count > 0; })) << c.what;
        }
        // Asked once, with no waiting: this holds only if the answer is stored before the callback
        // is called.
        const auto chosen = dialog.take_chosen();
        ASSERT_TRUE(chosen) << c.what;
        EXPECT_EQ(chosen->paths, c.paths) << c.what;
        const std::lock_guard lock(wakes->mutex);
        EXPECT_EQ(wakes->count, 1) << c.what;
    }
}

TEST_F(ShellServices, LinkGoesToTheOpenerAsOneArgument) {
    const auto args = dir_ / "args";
    // `printf` repeats its format for each argument, so a link split in two would show as two
    // pairs of brackets. The text is written to a ".tmp" file and then renamed, so once `args`
    // exists it is complete.
    XdgLinkOpener opener(stand_in("xdg-open", "printf '[%s]' \"$@\" > '" + args.string() + ".tmp'; mv '" +
                                                  args.string() + ".tmp' '" + args.string() + "'\n"));
    opener.open("file:///etc/passwd");   // not a web address: ignored
    // A shell would split this at the space, end the command at the ";" and run what is in
    // "$(...)"; the opener has to pass it on as plain text.
    opener.open("https://example.org/a b;$(touch x)");
    const auto deadline = std::chrono::steady_clock::now() + give_up_after;
    while (!std::filesystem::exists(args) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(read_file(args), "[https://example.org/a b;$(touch x)]");
}

TEST_F(ShellServices, AMissingOrFailingOpenerIsReportedOnce) {
    struct Case {
        const char* name;
        std::string program;
        std::string failure;
    };
    const std::string silent = stand_in("silent-opener", "exit 4\n");
    // The failure text depends on how the opener failed: a program that isn't found is named as
    // not installed, the first line on its error output is used when there is one (the second,
    // "more", is left out), and otherwise the exit status is given.
    const Case cases[] = {
        {"missing", "no-such-opener", "no-such-opener is not installed"},
        {"says_why", stand_in("xdg-open", "echo \"xdg-open: no method available for opening '$1'\" >&2\necho more >&2\nexit 3\n"),
         "xdg-open: no method available for opening 'https://example.org/'"},
        {"silent", silent, silent + " failed with exit status 4"},
    };
    for (const auto& c : cases) {
        // The opener's waiting thread outlives this loop's turn: its count must too.
        const auto wakes = std::make_shared<std::atomic<int>>(0);
        XdgLinkOpener opener(c.program, [wakes] { ++*wakes; });
        EXPECT_EQ(opener.take_failure(), std::nullopt) << c.name;
        opener.open("https://example.org/");
        const auto deadline = std::chrono::steady_clock::now() + give_up_after;
        std::optional<std::string> failure;
        // Taking a failure also clears it, so the loop keeps the value it took; asking again in
        // the check would find nothing.
        while (!(failure = opener.take_failure()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(failure, c.failure) << c.name;
        EXPECT_EQ(opener.take_failure(), std::nullopt) << c.name << ": once";
        // The wakes are counted only for the openers that did start.
        if (std::string_view(c.name) != "missing") {
            // The waiting thread reports the failure first and wakes the window after.
            while (wakes->load() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(wakes->load(), 1) << c.name;
        }
    }

    XdgLinkOpener working(stand_in("good-opener", "exit 0\n"));
    working.open("https://example.org/");
    EXPECT_EQ(working.take_failure(), std::nullopt);
}

}  // namespace
}  // namespace kestrion::gui
