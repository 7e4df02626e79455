/*
 * Exercises VideoFile on regular files and on named pipes, through small coroutines that
 * run_coroutine drives to their end on the test's thread. The pipe tests put the other end on a
 * second thread, because opening or filling a pipe can block until its peer acts; they join that
 * thread before looking at what it produced. Other tests cover a cancelled wait for a writer and
 * the text of system errors, which reach the test as Error exceptions. Every test works in its own
 * temporary folder.
 */
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "protocol/core/error.hpp"
#include "screen_share/screen_session.hpp"
#include "screen_share/video_file.hpp"
#include "screen_test_support.hpp"
#include "support/temp_home.hpp"

namespace kestrion::screen_share {
namespace {

namespace asio = boost::asio;
using screen_testing::read_file;
using screen_testing::run_coroutine;

// Returns the size of each read, so a test sees how the data was split and not just its total. The
// path is taken by value because the coroutine's frame must own it across suspensions.
asio::awaitable<std::vector<std::size_t>> read_sizes(std::filesystem::path path) {
    auto file = co_await VideoFile::open_for_reading(path);
    Bytes buffer(relay_message_bytes);
    std::vector<std::size_t> sizes;
    for (;;) {
        const std::size_t size = co_await file.read_some(buffer);
        // A read of zero bytes is the end of the file, or for a pipe, that its writer has closed
        // it.
        if (size == 0) break;
        sizes.push_back(size);
    }
    co_return sizes;
}

TEST(VideoFile, ReadsARegularFileInWholeBuffers) {
    const testing::TempDirectory folder;
    const auto path = folder.path() / "video.ts";
    std::ofstream(path, std::ios::binary) << std::string(150'000, 'v');
    // 65,536 + 65,536 + 18,928 = 150,000: full buffers first, then the rest.
    EXPECT_EQ(run_coroutine(read_sizes(path)), (std::vector<std::size_t>{65'536, 65'536, 18'928}));
    // Opening with trunc empties the file, so the very first read returns zero and no size is
    // recorded.
    std::ofstream(path, std::ios::binary | std::ios::trunc);
    EXPECT_EQ(run_coroutine(read_sizes(path)), std::vector<std::size_t>{});
}

TEST(VideoFile, ReadsANamedPipeAtItsWritersPace) {
    const testing::TempDirectory folder;
    const auto path = folder.path() / "pipe";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The second write waits until the reader took the whole first one out of the pipe.
    std::thread writer([&] {
        // This open blocks until the reading side opens the pipe, which is why it needs a thread
        // of its own.
        const int pipe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        const std::string first(1000, 'a');
        const std::string second(500, 'b');
        ASSERT_EQ(::write(pipe, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        int unread = 1;
        // FIONREAD gives the bytes still in the pipe. Without this wait both writes could be taken
        // by one read of 1500 bytes and the expected sizes would not hold.
        while (::ioctl(pipe, FIONREAD, &unread) == 0 && unread > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(::write(pipe, second.data(), second.size()), static_cast<ssize_t>(second.size()));
        ::close(pipe);
    });
    const auto sizes = run_coroutine(read_sizes(path));
    writer.join();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 500}));
}

// With no chunks it only creates the file, which the error test below uses to reach a failing open
// without any write.
asio::awaitable<void> write_chunks(std::filesystem::path path, std::vector<std::string> chunks) {
    auto file = co_await VideoFile::create_for_writing(path);
    for (const auto& chunk : chunks) co_await file.write_all(as_bytes(chunk));
}

TEST(VideoFile, CreatesOrEmptiesTheOutput) {
    const testing::TempDirectory folder;
    const auto path = folder.path() / "out.ts";
    run_coroutine(write_chunks(path, {"first run, a longer text"}));
    // Shorter than the first run's text, so leftovers would show if the file were not emptied; the
    // two chunks must also land one after the other.
    run_coroutine(write_chunks(path, {"second", " run"}));
    EXPECT_EQ(read_file(path), "second run");
}

TEST(VideoFile, WritesIntoANamedPipe) {
    const testing::TempDirectory folder;
    const auto path = folder.path() / "pipe";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string received;
    // read_file returns only when the writing end is closed, so the join below also depends on
    // write_chunks letting go of its file.
    std::thread reader([&] { received = read_file(path); });
    const std::string big(300'000, 'p');   // more than the pipe holds: the writer waits for the reader
    run_coroutine(write_chunks(path, {big, "end"}));
    reader.join();
    EXPECT_EQ(received, big + "end");
}

// A stop while a named pipe's writer has not come yet: the open gives up instead of waiting for ever.
asio::awaitable<std::string> open_then_cut(std::filesystem::path path, bool cut_first) {
    // Shared, because the posted handler holds its own reference to it.
    const auto cancel = std::make_shared<api::RequestCancel>();
    if (cut_first) {
        cancel->cancel();
    } else {
        // The executor first: GCC 12 destroys a lambda made in the same expression as a co_await twice.
        const auto executor = co_await asio::this_coro::executor;
        // post never runs the handler inside the call, so here the cancel comes from a later turn
        // of the executor, while the other branch cancels before the open starts.
        asio::post(executor, [cancel] { cancel->cancel(); });
    }
    try {
        co_await VideoFile::open_for_reading(path, cancel);
    } catch (const Error& error) {
        co_return error.what();
    }
    // Differs from the expected text, so an open that wrongly succeeds fails the comparison.
    co_return "opened";
}

TEST(VideoFile, AWaitForANamedPipesWriterIsCutShort) {
    const testing::TempDirectory folder;
    const auto path = folder.path() / "pipe";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    for (const bool cut_first : {true, false}) {
        EXPECT_EQ(run_coroutine(open_then_cut(path, cut_first)), "stopped while waiting for the writer") << cut_first;
    }
}

TEST(VideoFile, ReportsTheSystemsError) {
    const testing::TempDirectory folder;
    try {
        run_coroutine(read_sizes(folder.path() / "missing.ts"));
        // Reached only when nothing was thrown; without it a missing error would pass unnoticed.
        ADD_FAILURE() << "opened";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "No such file or directory");
    }
    try {
        // The parent folder does not exist, and creating the output must not create it.
        run_coroutine(write_chunks(folder.path() / "no-folder" / "out.ts", {}));
        ADD_FAILURE() << "created";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "No such file or directory");
    }
}

}  // namespace
}  // namespace kestrion::screen_share
