#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gui/desktop/worker_log.hpp"
#include "protocol/core/error.hpp"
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

}  // namespace
}  // namespace kestrion::gui
