// Children end with us and with their stops: the death signal, the process group that every stop
// reaches, terminate's grace and its kill, and the encoder probe that is reaped at its limit.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "screen_share/capture_encoder.hpp"
#include "support/temp_home.hpp"
#include "unit/screen_share/screen_test_support.hpp"

namespace kestrion::platform {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using screen_testing::run_coroutine;

// Bounds that only end a hung test.
constexpr auto generous = 20s;

ChildProcess spawn_shell(const asio::any_io_executor& executor, const std::string& script, ChildOptions options = {}) {
    return ChildProcess::spawn(executor, "sh", {"-c", script}, options);
}

// The first line the child writes, once it is there.
asio::awaitable<std::string> first_line(asio::posix::stream_descriptor& output) {
    asio::streambuf buffer;
    co_await asio::async_read_until(output, buffer, '\n', asio::use_awaitable);
    std::istream stream(&buffer);
    std::string line;
    std::getline(stream, line);
    co_return line;
}

// Running: neither gone nor a zombie waiting for its new parent (which, in a container, may never reap it).
bool process_runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto state_at = line.rfind(')') + 2;
    return state_at < line.size() && line[state_at] != 'Z' && line[state_at] != 'X';
}

// Polled only until the bound.
bool ends_within(pid_t pid, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (process_runs(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(ChildEnding, TheChildLeadsAGroupOfItsOwn) {
    asio::io_context io;
    auto child = spawn_shell(io.get_executor(), "exec sleep 30");
    EXPECT_EQ(::getpgid(child.id()), child.id());
    EXPECT_NE(::getpgid(child.id()), ::getpgrp());
}

struct TerminateCase {
    const char* name;
    const char* script;   // prints a line once it is ready for the signal
    const char* ended_by;
};

asio::awaitable<std::string> terminate_after_ready(std::string script, std::chrono::milliseconds grace) {
    auto child = spawn_shell(co_await asio::this_coro::executor, script, {.stdout_mode = StdioMode::pipe});
    auto output = child.take_stdout();
    co_await first_line(*output);
    co_return (co_await child.terminate(grace)).describe();
}

TEST(ChildEnding, TerminateAsksFirstAndKillsAfterTheGrace) {
    const TerminateCase cases[] = {
        {"ends when asked", "echo ready; exec sleep 30", "signal: 15 (SIGTERM)"},
        {"ends in its own way", "trap 'exit 4' TERM; echo ready; while :; do sleep 0.1; done", "exit code: 4"},
        {"ignores the request", "trap '' TERM; echo ready; while :; do sleep 0.1; done", "signal: 9 (SIGKILL)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_coroutine(terminate_after_ready(c.script, 500ms)), c.ended_by);
    }
}

asio::awaitable<pid_t> grandchild_of_a_stopped_child(bool terminate) {
    // The grandchild stays in the child's group; the child does not pass the signal on.
    auto child = spawn_shell(co_await asio::this_coro::executor, "sleep 30 & echo $!; wait",
                             {.stdout_mode = StdioMode::pipe});
    auto output = child.take_stdout();
    const pid_t grandchild = std::stoi(co_await first_line(*output));
    if (terminate) {
        co_await child.terminate(std::chrono::milliseconds(generous));
    } else {
        child.kill();
        co_await child.wait();
    }
    co_return grandchild;
}

TEST(ChildEnding, AStopReachesWhatTheChildStarted) {
    for (const bool terminate : {true, false}) {
        SCOPED_TRACE(terminate ? "terminate" : "kill");
        EXPECT_TRUE(ends_within(run_coroutine(grandchild_of_a_stopped_child(terminate)), generous));
    }
}

// The death signal follows the thread that started the child: when it ends, so does the child.
TEST(ChildEnding, TheChildDiesWithItsStarter) {
    asio::io_context io;
    std::optional<ChildProcess> child;
    std::thread starter([&] { child.emplace(spawn_shell(io.get_executor(), "exec sleep 30")); });
    starter.join();
    auto status = asio::co_spawn(
        io, [&]() -> asio::awaitable<std::string> { co_return (co_await child->wait()).describe(); },
        asio::use_future);
    io.run();
    EXPECT_EQ(status.get(), "signal: 9 (SIGKILL)");
}

TEST(ChildEnding, AHungEncoderProbeIsReapedAtItsLimit) {
    testing::TempDirectory folder;
    screen_testing::write_script(folder.path() / "ffmpeg", "#!/bin/sh\nexec sleep 30\n");
    screen_testing::ScopedVariable path("PATH", folder.path().string() + ":/usr/bin:/bin");
    EXPECT_EQ(run_coroutine(screen_share::select_encoder(200ms)), screen_share::CaptureEncoder::libx264);
    // Every probe was reaped: this process has no child left, zombie or not.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace kestrion::platform
