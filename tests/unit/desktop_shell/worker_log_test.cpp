#include <chrono>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "gui/desktop/worker_log.hpp"
#include "gui/desktop/debug_log_tail.hpp"
#include "protocol/core/error.hpp"
#include "support/child_limits.hpp"
#include "worker_fixture.hpp"

namespace kestrion::gui {
namespace {

using namespace std::chrono;
using shell_testing::read_file;
using shell_testing::WorkerFolders;
using shell_testing::write_file;

// 2026-12-14T07:35:17 UTC
constexpr seconds example_second{1797233717};

TEST(WorkerLog, HeaderWritesTheFractionInThreeSixOrNineDigits) {
    struct Case {
        nanoseconds fraction;
        const char* text;
    };
    const Case cases[] = {
        {nanoseconds(0), "\n[2026-12-14T07:35:17+00:00] starting media worker\n"},
        {milliseconds(120), "\n[2026-12-14T07:35:17.120+00:00] starting media worker\n"},
        {microseconds(123456), "\n[2026-12-14T07:35:17.123456+00:00] starting media worker\n"},
        {nanoseconds(123456700), "\n[2026-12-14T07:35:17.123456700+00:00] starting media worker\n"},
        {nanoseconds(1), "\n[2026-12-14T07:35:17.000000001+00:00] starting media worker\n"},
    };
    for (const auto& test : cases) {
        const system_clock::time_point at(duration_cast<system_clock::duration>(example_second + test.fraction));
        EXPECT_EQ(worker_log_header(at), test.text);
    }
}

TEST(WorkerLog, RotatesOnlyAboveTheLimit) {
    struct Case {
        std::uintmax_t size;
        bool rotated;
    };
    for (const auto& test : {Case{524'287, false}, Case{524'288, true}}) {
        WorkerFolders folders;
        std::filesystem::create_directories(folders.log_dir());
        const std::string old_text(test.size, 'x');
        write_file(folders.log_path(), old_text);
        write_file(folders.log_dir() / "debug.log.previous", "older");

        const system_clock::time_point at(example_second);
        EXPECT_EQ(open_debug_log(folders.log_dir(), at), folders.log_path());
        const std::string header = worker_log_header(at);
        if (test.rotated) {
            EXPECT_EQ(read_file(folders.log_dir() / "debug.log.previous"), old_text);
            EXPECT_EQ(read_file(folders.log_path()), header);
        } else {
            EXPECT_EQ(read_file(folders.log_dir() / "debug.log.previous"), "older");
            EXPECT_EQ(read_file(folders.log_path()), old_text + header);
        }
    }
}

std::size_t occurrences_in(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
}

// Job threads log refused replies at once: a log due for rotation is rotated once, the old log becomes
// the previous one whole, and every entry lands in the new one.
TEST(WorkerLog, ConcurrentWritersRotateOnceAndLoseNoEntry) {
    constexpr int writers = 8;
    constexpr int rounds = 40;
    WorkerFolders folders;
    std::filesystem::create_directories(folders.log_dir());
    const std::string old_text(worker_log_rotation_size + 1, 'o');
    for (int round = 0; round < rounds; ++round) {
        write_file(folders.log_path(), old_text);
        std::latch start(writers);
        std::vector<std::thread> threads;
        for (int writer = 0; writer < writers; ++writer) {
            threads.emplace_back([&, writer] {
                start.arrive_and_wait();
                append_to_debug_log(folders.log_dir(), "\n[entry " + std::to_string(writer) + "]\n");
            });
        }
        for (auto& thread : threads) thread.join();
        const std::string current = read_file(folders.log_path());
        ASSERT_EQ(occurrences_in(current, "[entry "), static_cast<std::size_t>(writers)) << "round " << round;
        ASSERT_EQ(read_file(folders.log_dir() / "debug.log.previous"), old_text) << "round " << round;
    }
}

TEST(WorkerLog, EachStartAddsItsHeaderAndCreatesTheFolder) {
    WorkerFolders folders;
    const system_clock::time_point first(example_second);
    const system_clock::time_point second(example_second + seconds(1));
    open_debug_log(folders.log_dir(), first);
    open_debug_log(folders.log_dir(), second);
    EXPECT_EQ(read_file(folders.log_path()), worker_log_header(first) + worker_log_header(second));
    EXPECT_FALSE(std::filesystem::exists(folders.log_dir() / "debug.log.previous"));
    EXPECT_EQ(worker_log_dir(), folders.log_dir());
}

TEST(WorkerLog, RefusesWithoutAFolder) {
    try {
        open_debug_log(std::nullopt, system_clock::now());
        ADD_FAILURE() << "opened";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "diagnostics directory is unavailable");
    }
}

// What can sit in the log's place instead of a regular file of this user's.
enum class InLogsPlace { link_to_a_file, fifo, directory, file_of_another_user };

struct InLogsPlaceCase {
    const char* name;
    InLogsPlace kind;
};

constexpr const char* precious_text = "root:x:0:0:root:/root:/bin/sh\n";
// A user id the test's user is not (65534 is "nobody" on Debian).
constexpr uid_t another_user = 65534;

// Plants `kind` as debug.log; false when this user cannot (only root hands a file to another user).
bool plant_in_logs_place(InLogsPlace kind, const WorkerFolders& folders, const std::filesystem::path& target) {
    std::filesystem::create_directories(folders.log_dir());
    write_file(target, precious_text);
    switch (kind) {
    case InLogsPlace::link_to_a_file: std::filesystem::create_symlink(target, folders.log_path()); return true;
    case InLogsPlace::fifo: return ::mkfifo(folders.log_path().c_str(), 0600) == 0;
    case InLogsPlace::directory: return std::filesystem::create_directory(folders.log_path());
    case InLogsPlace::file_of_another_user:
        write_file(folders.log_path(), precious_text);
        return ::chown(folders.log_path().c_str(), another_user, another_user) == 0;
    }
    return false;
}

// A worker start, a worker's output appended by the spawner, "Clear log" and the log viewer each refuse
// what is planted, at once (a FIFO would hold them up for good), and leave what it points at as it was.
// Each case runs in a child process with an alarm of its own.
TEST(WorkerLog, RefusesAnythingButARegularFileOfThisUser) {
    const InLogsPlaceCase cases[] = {
        {"a link to another file", InLogsPlace::link_to_a_file},
        {"a FIFO", InLogsPlace::fifo},
        {"a directory", InLogsPlace::directory},
        {"a file of another user", InLogsPlace::file_of_another_user},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        WorkerFolders folders;
        const auto target = folders.path() / "passwd-copy";
        if (!plant_in_logs_place(entry.kind, folders, target)) continue;
        EXPECT_EXIT(
            {
                kestrion::testing::limit_this_child(20, 256 * 1024 * 1024);
                const std::string path = folders.log_path().string();
                bool refused = true;
                try {
                    open_debug_log(folders.log_dir(), system_clock::now());
                    refused = false;
                } catch (const std::exception& error) {
                    refused = refused && std::string(error.what()).find(path) != std::string::npos;
                }
                try {
                    open_worker_log(folders.log_path(), O_WRONLY | O_APPEND | O_CREAT);
                    refused = false;
                } catch (const std::system_error& error) {
                    refused = refused && platform::is_refusal(error);
                }
                const auto cleared = clear_worker_log(folders.log_dir());
                refused = refused && cleared && cleared->find(path) != std::string::npos;
                const std::string tail = debug_log_tail(folders.log_dir());
                refused = refused && tail.find(path) != std::string::npos && tail.find("root:x") == std::string::npos;
                std::_Exit(refused && read_file(target) == precious_text ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Workers keep their descriptor on the log while "Clear log" runs: what they write next lands at the
// start of the emptied file, not in a file that was replaced under them.
TEST(WorkerLog, ClearingEmptiesTheFileWorkersAppendTo) {
    WorkerFolders folders;
    open_debug_log(folders.log_dir(), system_clock::now());
    const auto worker = open_worker_log(folders.log_path(), O_WRONLY | O_APPEND);
    ASSERT_EQ(::write(worker.get(), "before\n", 7), 7);
    EXPECT_EQ(clear_worker_log(folders.log_dir()), std::nullopt);
    EXPECT_EQ(read_file(folders.log_path()), "");
    ASSERT_EQ(::write(worker.get(), "after\n", 6), 6);
    EXPECT_EQ(read_file(folders.log_path()), "after\n");
    struct stat metadata {};
    ASSERT_EQ(::stat(folders.log_path().c_str(), &metadata), 0);
    EXPECT_EQ(metadata.st_mode & 0777, 0600u);

    EXPECT_EQ(clear_worker_log(std::nullopt), std::nullopt) << "no folder: nothing to clear, nothing to say";
}

}  // namespace
}  // namespace kestrion::gui
