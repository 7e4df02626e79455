/*
 * Runs real shell commands through the child process wrapper and checks how they are started,
 * connected, killed and reaped. Most scenarios are coroutines that spawn a child, use its pipes or
 * signals and then wait for it, while the tests run them to completion and compare the result.
 * Waiting reaps the child, and after that both kill and wait are refused. The tests depend on sh
 * and, for the stream and signal checks, on /proc.
 */
#include <array>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "protocol/core/error.hpp"
#include "screen_test_support.hpp"

namespace kestrion::platform {
namespace {

namespace asio = boost::asio;
using screen_testing::run_coroutine;

ChildProcess spawn_shell(const asio::any_io_executor& executor, const std::string& script, ChildOptions options = {}) {
    return ChildProcess::spawn(executor, "sh", {"-c", script}, options);
}

// Takes the script by value, so the coroutine owns its copy and does not refer to the caller's
// temporary while it is suspended.
asio::awaitable<std::string> status_text_of(std::string script) {
    auto child = spawn_shell(co_await asio::this_coro::executor, script);
    const ExitStatus status = co_await child.wait();
    co_return status.describe();
}

struct StatusCase {
    const char* script;
    const char* text;
    bool success;
};

TEST(ChildProcess, DescribesHowTheChildEnded) {
    // $$ is the shell's own process id, so in the last two scripts the shell ends itself with a
    // signal instead of an exit code.
    const std::vector<StatusCase> cases = {
        {"exit 0", "exit code: 0", true},
        {"exit 1", "exit code: 1", false},
        {"exit 255", "exit code: 255", false},
        {"kill -TERM $$", "signal: 15 (SIGTERM)", false},
        {"kill -KILL $$", "signal: 9 (SIGKILL)", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(run_coroutine(status_text_of(test.script)), test.text) << test.script;
        // Built from raw wait statuses, where the exit code occupies the second byte: 1 << 8 means
        // exit code 1.
        EXPECT_EQ(ExitStatus(test.success ? 0 : 1 << 8).success(), test.success);
    }
}

TEST(ChildProcess, ReportsAProgramThatCannotStart) {
    asio::io_context io;
    try {
        // The context is not run, so the error must be thrown by spawn itself and not reported
        // later through a wait.
        ChildProcess::spawn(io.get_executor(), "kestrion-no-such-program", {}, {});
        ADD_FAILURE() << "started";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "No such file or directory");
    }
}

asio::awaitable<std::string> echo_through_pipes(std::string text) {
    auto child = spawn_shell(co_await asio::this_coro::executor, "cat",
                             {.stdin_mode = StdioMode::pipe, .stdout_mode = StdioMode::pipe});
    // Taking a stream hands over its ownership, so a second request returns nothing.
    auto input = child.take_stdin();
    auto output = child.take_stdout();
    EXPECT_FALSE(child.take_stdin()) << "handed out twice";
    co_await asio::async_write(*input, asio::buffer(text), asio::use_awaitable);
    // cat ends when its input ends. Left open, the pipe would keep it running and the wait below
    // would not finish.
    input->close();
    std::string echoed(text.size(), '\0');
    co_await asio::async_read(*output, asio::buffer(echoed), asio::use_awaitable);
    EXPECT_TRUE((co_await child.wait()).success());
    co_return echoed;
}

TEST(ChildProcess, PipesBothWays) {
    const std::string text(40'000, 'k');   // written whole before reading: less than a pipe holds
    EXPECT_EQ(run_coroutine(echo_through_pipes(text)), text);
}

asio::awaitable<std::vector<std::string>> kill_then_wait_twice() {
    std::vector<std::string> seen;
    // exec replaces the shell with sleep, so the signal reaches the process that is really running
    // and no sleep is left behind.
    auto child = spawn_shell(co_await asio::this_coro::executor, "exec sleep 30");
    child.kill();
    seen.push_back((co_await child.wait()).describe());
    try {
        // Once a child is reaped, the system may give its id to another process, so a signal must
        // not be sent to it any more.
        child.kill();
    } catch (const Error& error) {
        seen.push_back(std::string("kill: ") + error.what());
    }
    try {
        co_await child.wait();
    } catch (const Error& error) {
        seen.push_back(std::string("wait: ") + error.what());
    }
    co_return seen;
}

TEST(ChildProcess, KillsAndRefusesToActOnAReapedChild) {
    EXPECT_EQ(run_coroutine(kill_then_wait_twice()),
              (std::vector<std::string>{"signal: 9 (SIGKILL)", "kill: the process has already been reaped",
                                        "wait: the process has already been reaped"}));
}

asio::awaitable<int> exit_code_after_kill_of_exited_child() {
    auto child = spawn_shell(co_await asio::this_coro::executor, "exit 3", {.stdout_mode = StdioMode::pipe});
    auto output = child.take_stdout();
    std::array<char, 1> byte{};
    boost::system::error_code end;
    // Nothing is written to the pipe, so this read ends when the exiting shell closes its side.
    // The error goes into a variable because end of file is expected here.
    co_await output->async_read_some(asio::buffer(byte), asio::redirect_error(asio::use_awaitable, end));
    ::usleep(50'000);   // exited, not reaped: the kill is still accepted and the status is the exit's
    child.kill();
    // The code is 3 and not a signal, because the shell had finished before the kill arrived.
    co_return *(co_await child.wait()).code();
}

TEST(ChildProcess, AcceptsAKillOfAnExitedChildNotYetReaped) {
    EXPECT_EQ(run_coroutine(exit_code_after_kill_of_exited_child()), 3);
}

TEST(ChildProcess, KillsItsChildWhenDroppedUnlessAskedNotTo) {
    asio::io_context io;
    pid_t killed = 0;
    pid_t kept = 0;
    {
        auto child = spawn_shell(io.get_executor(), "exec sleep 30");
        killed = child.id();
        // The second child opts out, so leaving the block should end the first and spare this one.
        auto probe = spawn_shell(io.get_executor(), "exec sleep 30", {.kill_on_drop = false});
        kept = probe.id();
    }
    // Signal 0 merely asks whether the process exists. A killed child that had not been reaped
    // would still exist, so -1 proves both steps.
    EXPECT_EQ(::kill(killed, 0), -1) << "reaped, so no such process";
    EXPECT_EQ(::kill(kept, 0), 0) << "still running";
    ::kill(kept, SIGKILL);
    ::waitpid(kept, nullptr, 0);
}

asio::awaitable<std::string> child_streams_and_ignored_signals() {
    // Prints three fields: the targets of standard input and standard error, and the mask of
    // ignored signals. $$ remains the main shell's id even inside $( ), so the substitutions do
    // not describe themselves.
    auto child = spawn_shell(co_await asio::this_coro::executor,
                             "echo $(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/2) "
                             "$(grep SigIgn /proc/$$/status | cut -f2)",
                             {.stdin_mode = StdioMode::null, .stdout_mode = StdioMode::pipe, .stderr_mode = StdioMode::null});
    auto output = child.take_stdout();
    std::string text;
    for (;;) {
        std::array<char, 256> chunk{};
        boost::system::error_code end;
        const auto size =
            co_await output->async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, end));
        // End of file ends the loop; whatever arrived earlier has already been appended.
        if (end) break;
        text.append(chunk.data(), size);
    }
    co_await child.wait();
    co_return text;
}

TEST(ChildProcess, GivesNullStreamsAndDefaultSignalsToTheChild) {
    // An ignored signal stays ignored across exec, so the child would inherit this unless spawn
    // restores the default.
    std::signal(SIGPIPE, SIG_IGN);   // as the program does at start
    const std::string text = run_coroutine(child_streams_and_ignored_signals());
    // The shell itself ignores nothing here; SIGPIPE (bit 13) must not be inherited as ignored.
    EXPECT_EQ(text.substr(0, text.find(' ', 10)), "/dev/null /dev/null");
    // The mask is the last field, in hexadecimal. Signal n is bit n - 1, so SIGPIPE, number 13,
    // corresponds to 0x1000.
    const auto mask = std::stoull(text.substr(text.rfind(' ') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << text;
}

asio::awaitable<bool> wait_ends_when_cancelled() {
    auto child = std::make_unique<ChildProcess>(spawn_shell(co_await asio::this_coro::executor, "exec sleep 30"));
    child->cancel_wait();   // nothing pending: no effect
    auto executor = co_await asio::this_coro::executor;
    // The delay lets the wait below become pending first, since a cancel without a pending wait
    // does nothing.
    asio::steady_timer later(executor, std::chrono::milliseconds(50));
    later.async_wait([&child](const boost::system::error_code&) { child->cancel_wait(); });
    try {
        co_await child->wait();
    } catch (const Error&) {
        // Leaving the coroutine destroys the child, which kills the sleep, so the test need not
        // last 30 seconds.
        co_return true;
    }
    co_return false;
}

TEST(ChildProcess, CancelledWaitThrows) {
    EXPECT_TRUE(run_coroutine(wait_ends_when_cancelled()));
}

}  // namespace
}  // namespace kestrion::platform
