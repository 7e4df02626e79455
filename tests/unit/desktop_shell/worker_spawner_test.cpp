// The real spawner with stand-in workers (shell scripts in place of our executable): what a worker
// gets as its standard streams, environment and arguments, how it is stopped, and that none is left
// behind as a zombie.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "gui/shell/worker_spawner.hpp"
#include "worker_fixture.hpp"

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;
using shell_testing::read_file;
using shell_testing::test_server_url;
using shell_testing::WorkerFolders;
using shell_testing::write_file;

// Generous: only a hung test waits this long.
constexpr auto patience = 30s;

// A worker stand-in: records how it was started in $KESTRION_STAND_IN_RECORD, then does what its
// first worker argument (after "--server URL") names.
constexpr const char* stand_in_script = R"script(#!/bin/sh
record=$KESTRION_STAND_IN_RECORD/$3
[ "$3" = control-receive ] && trap 'echo released > "$record.released"; exit 0' TERM
stdin=$(readlink /proc/$$/fd/0)
stdout=$(readlink /proc/$$/fd/1)
stderr=$(readlink /proc/$$/fd/2)
notes=$(readlink "/proc/$$/fd/${KESTRION_WORKER_LOG_FD:-none}" || echo none)
printf 'stdin %s\nstdout %s\nstderr %s\nnotes %s\nloopback %s\narguments %s\n' "$stdin" "$stdout" "$stderr" \
  "$notes" "${KESTRION_WINDOWS_AUDIO_DEVICE-unset}" "$*" > "$record.start.part"
mv "$record.start.part" "$record.start"
case "$3" in
  control-stream) cat > "$record.input"; echo end-of-input >> "$record.input"; exit 0 ;;
  control-receive) while :; do sleep 0.05; done ;;
  exits) echo "to the log"; echo "errors too" >&2; printf 'Error: no default microphone\n\nCaused by:\n    ALSA\n' >&2; exit 3 ;;
  leaves-a-child) sleep 30 & echo $! > "$record.child"; exit 0 ;;
  *) exec sleep 30 ;;
esac
)script";

struct RealWorkers : ::testing::Test {
    RealWorkers() {
        std::signal(SIGPIPE, SIG_IGN);
        write_file(stand_in, stand_in_script);
        std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(records);
        ::setenv("KESTRION_STAND_IN_RECORD", records.c_str(), 1);
        world.spawner.reset();
    }
    ~RealWorkers() override { ::unsetenv("KESTRION_STAND_IN_RECORD"); }

    DesktopServices services() {
        auto result = world.services();
        result.spawner = spawner;
        return result;
    }
    std::filesystem::path record(const std::string& name) const { return records / name; }
    void wait_for_file(const std::filesystem::path& path) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
    }

    WorkerFolders folders;
    std::filesystem::path stand_in = folders.path() / "stand-in-worker";
    std::filesystem::path records = folders.path() / "records";
    testing::FakeWorld world;
    std::shared_ptr<WorkerSpawner> spawner = std::make_shared<WorkerSpawner>(stand_in);
};

// Waits until some child has ended, leaving it unreaped.
void wait_for_an_ended_child() {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    siginfo_t info{};
    while (std::chrono::steady_clock::now() < deadline) {
        info.si_pid = 0;
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) return;
        std::this_thread::sleep_for(10ms);
    }
    FAIL() << "no child ended";
}

bool no_children_left() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// Output and error are one pipe, which the relay copies to the worker log as it comes; the error
// report's first line is what the desktop tells the user. The worker's notes go there too, on a descriptor
// of their own.
TEST_F(RealWorkers, MediaWorkerHasNullInputAndOnePipeToTheSharedLog) {
    Desktop desktop(test_server_url, SigningKey::generate(), services());
    desktop.loopback_device = " Monitor ";
    auto child = desktop.launch_screen_command({"exits", "--system-audio"});
    ASSERT_TRUE(child);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::optional<platform::ExitStatus> status;
    while (!(status = child->try_wait()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code(), 3);
    const std::string start = read_file(record("exits.start"));
    const auto stdout_at = start.find("\nstdout pipe:");
    ASSERT_NE(stdout_at, std::string::npos) << start;
    const std::string pipe = start.substr(stdout_at + 8, start.find('\n', stdout_at + 1) - stdout_at - 8);
    EXPECT_EQ(start, "stdin /dev/null\nstdout " + pipe + "\nstderr " + pipe + "\nnotes " + pipe +
                         "\nloopback Monitor\narguments --server http://127.0.0.1:9 exits --system-audio\n");
    const std::string expected_log = "starting media worker\nto the log\nerrors too\nError: no default microphone\n";
    while (read_file(folders.log_path()).find(expected_log) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(read_file(folders.log_path()).find(expected_log), std::string::npos) << read_file(folders.log_path());
    std::optional<std::string> message;
    while (!(message = child->error_message()) && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_EQ(message, "no default microphone: ALSA");
}

TEST_F(RealWorkers, SenderDeliversItsReleaseLinesAndEndsOnItsOwn) {
    Desktop desktop(test_server_url, SigningKey::generate(), services());
    const Uuid request = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    desktop.start_control_sender(request, "PEER", {.keyboard = true});
    wait_for_file(record("control-stream.start"));
    EXPECT_NE(read_file(record("control-stream.start")).find("stdin pipe:"), std::string::npos);
    EXPECT_NE(read_file(record("control-stream.start")).find("stdout pipe:"), std::string::npos)
        << "read for its error report only: it writes nothing to the worker log";
    EXPECT_NE(read_file(record("control-stream.start")).find("\nnotes none\n"), std::string::npos)
        << "no log, no notes";
    desktop.send_control_event("key:a:down");
    desktop.held_inputs.note_sent(remote_input::event::Key{remote_input::Key::letter(0), true});
    desktop.stop_control_sender();
    EXPECT_EQ(read_file(record("control-stream.input")),
              "key:a:down\nkey:a:up\npad-axis:lx:0\npad-axis:ly:0\npad-axis:rx:0\npad-axis:ry:0\n"
              "pad-axis:lt:-32768\npad-axis:rt:-32768\npad-axis:dpad-x:0\npad-axis:dpad-y:0\nend-of-input\n");
    EXPECT_TRUE(no_children_left());
}

TEST_F(RealWorkers, HostIsAskedToReleaseBeforeItIsKilled) {
    Desktop desktop(test_server_url, SigningKey::generate(), services());
    desktop.start_control_host(*Uuid::parse("11111111-2222-4333-8444-555555555555"), "PEER", {.keyboard = true});
    wait_for_file(record("control-receive.start"));
    desktop.stop_control_host();
    EXPECT_TRUE(std::filesystem::exists(record("control-receive.released")));
    EXPECT_TRUE(no_children_left());
}

TEST_F(RealWorkers, AStuckWorkerNeverBlocksAWrite) {
    auto child = spawner->spawn({.arguments = {"--server", test_server_url, "sleeps"},
                                 .stdin_mode = SpawnRequest::Stdin::pipe});
    const std::string line(1000, 'x');
    const auto started = std::chrono::steady_clock::now();
    int accepted = 0;
    while (child->write_stdin(line) && accepted < 1000) ++accepted;
    EXPECT_LT(accepted, 1000) << "the pipe and the queue are bounded";
    EXPECT_GT(accepted, 60) << "a full pipe's worth and the queue are taken";
    EXPECT_LT(std::chrono::steady_clock::now() - started, patience);
    child->kill();
    EXPECT_EQ(child->wait().signal(), SIGKILL);
}

// A link in the log's place when the worker's output thread opens it: the link's target gets none of
// the worker's output, which is lost, and the worker runs all the same.
TEST_F(RealWorkers, ALinkInTheLogsPlaceKeepsItsTarget) {
    const auto target = folders.path() / "passwd-copy";
    write_file(target, "root:x:0:0\n");
    std::filesystem::create_directories(folders.log_dir());
    std::filesystem::create_symlink(target, folders.log_path());
    SpawnRequest request;
    request.arguments = {"--server", test_server_url, "exits"};
    request.output_file = folders.log_path();
    request.output_started = std::chrono::system_clock::now();
    auto worker = spawner->spawn(request);
    EXPECT_EQ(worker->wait().code(), 3);
    EXPECT_EQ(read_file(target), "root:x:0:0\n");
    EXPECT_TRUE(std::filesystem::is_symlink(folders.log_path()));
}

// A worker's end wakes the window, which looks at it in the frame it then draws: even when a child of
// the worker's own still holds its output open, as a media pipeline may for a while.
TEST_F(RealWorkers, AWorkersEndWakesTheWindowThoughItsOutputOutlivesIt) {
    struct Wakes {
        std::mutex mutex;
        std::condition_variable came;
        int count = 0;
    };
    const auto wakes = std::make_shared<Wakes>();
    WorkerSpawner waking(stand_in, [wakes] {
        const std::lock_guard lock(wakes->mutex);
        ++wakes->count;
        wakes->came.notify_all();
    });
    auto worker = waking.spawn({.arguments = {"--server", test_server_url, "leaves-a-child"}});
    {
        std::unique_lock lock(wakes->mutex);
        ASSERT_TRUE(wakes->came.wait_for(lock, patience, [&] { return wakes->count > 0; }));
    }
    const auto status = worker->try_wait();
    ASSERT_TRUE(status) << "ended by the time it woke the window";
    EXPECT_EQ(status->code(), 0);
    wait_for_file(record("leaves-a-child.child"));
    const pid_t left = std::stoi(read_file(record("leaves-a-child.child")));
    ::kill(left, SIGKILL);
    const std::lock_guard lock(wakes->mutex);
    EXPECT_EQ(wakes->count, 1);
}

TEST_F(RealWorkers, ShutdownStopsEveryWorkerAndLeavesNoZombie) {
    {
        Desktop desktop(test_server_url, SigningKey::generate(), services());
        const Uuid request = *Uuid::parse("11111111-2222-4333-8444-555555555555");
        desktop.start_control_host(request, "PEER", {.keyboard = true});
        desktop.start_control_sender(request, "PEER", {.keyboard = true});
        kestrion::testing::place_call(desktop, request, desktop.launch_media_command({"voice"}),
                                      folders.runtime_dir() / "voice.state");
        desktop.write_voice_controls();
        desktop.screen_share_worker = desktop.launch_screen_command({"share"});
        desktop.screen_viewers.push_back({desktop.launch_media_command({"viewer-one"}), {request}});
        desktop.screen_viewers.push_back({desktop.launch_media_command({"viewer-two"}), {request}});
        // A worker whose handle was dropped unreaped is still reaped: it has ended before the shutdown,
        // which reaps it while it waits for the others.
        desktop.launch_media_command({"exits"});
        // The host stand-in can answer a stop only once its handler is set, which it does before it
        // records its start.
        wait_for_file(record("control-receive.start"));
        wait_for_file(record("viewer-two.start"));
        wait_for_an_ended_child();
    }
    EXPECT_TRUE(std::filesystem::exists(record("control-receive.released")));
    EXPECT_FALSE(std::filesystem::exists(folders.runtime_dir() / "voice.state"));
    EXPECT_TRUE(no_children_left());
}

}  // namespace
}  // namespace kestrion::gui
