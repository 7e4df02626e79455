#pragma once
// Worker processes: our own executable started again with arguments. The desktop never waits on one
// without a bound, except in `wait` after a kill.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "audio/voice_call_status.hpp"
#include "platform/child_process.hpp"

namespace kestrion::gui {

struct SpawnRequest {
    enum class Stdin { null, pipe };

    std::vector<std::string> arguments;              // after argv[0]
    Stdin stdin_mode = Stdin::null;
    // Standard output and error both go to this file (appended to), or to the null device. It is
    // opened off the caller's thread, and given the header line of a worker started at
    // `output_started` (when set) before any of the output: it is the worker log.
    std::optional<std::filesystem::path> output_file{};
    std::optional<std::chrono::system_clock::time_point> output_started{};
    // One variable added to (or replacing one in) the inherited environment.
    std::optional<std::pair<std::string, std::string>> added_environment{};
};

class ChildHandle {
public:
    // Dropping a handle does not stop the child: the owner kills or terminates it first.
    virtual ~ChildHandle() = default;

    virtual long id() const = 0;
    // SIGKILL; an exited child that is not yet reaped accepts it. Throws Error once it has been reaped.
    virtual void kill() = 0;
    // SIGTERM, up to `grace` for it to exit, then SIGKILL; reaps it in every case.
    virtual platform::ExitStatus terminate(std::chrono::milliseconds grace) = 0;
    // Blocks until the child has ended, and reaps it.
    virtual platform::ExitStatus wait() = 0;
    // The same for at most `limit`; nothing when the child still runs then. This default checks every
    // few milliseconds; a handle that can wait on the child itself does better.
    virtual std::optional<platform::ExitStatus> wait_for(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto status = try_wait()) return status;
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Without blocking: the exit once the child has ended (reaped then), nothing while it runs. Throws
    // Error when the check itself fails.
    virtual std::optional<platform::ExitStatus> try_wait() = 0;
    // Writes all of `text` to the child's piped standard input without blocking the caller for long;
    // false when there is no pipe or the write failed (the child has gone, or its input is full).
    virtual bool write_stdin(std::string_view text) = 0;
    // Closes our end of the stdin pipe, so the child reads end of file.
    virtual void close_stdin() = 0;
    // Asked once the child has exited: the message of the error report it printed as it ended
    // ("Error: {message}"), nothing when it printed none. Waits a moment at most for its output's end.
    virtual std::optional<std::string> error_message() { return std::nullopt; }
    // The last call report the child printed on its output (a voice worker whose status file cannot be
    // written), nothing before one.
    virtual std::optional<audio::VoiceCallStatus> reported_status() { return std::nullopt; }
    // Whether the child (a viewer) said on its output that the stream it showed has ended.
    virtual bool reported_stream_end() { return false; }
    // Whether the child (a viewer) said on its output that the share's bytes reached its player.
    virtual bool reported_stream_sending() { return false; }
    // Whether the child (a direct game stream's worker) said on its output that its media flows.
    virtual bool reported_direct_stream_flowing() { return false; }
};

class ProcessSpawner {
public:
    virtual ~ProcessSpawner() = default;
    // Starts our own executable. Throws Error with the operating system's message on failure.
    virtual std::unique_ptr<ChildHandle> spawn(const SpawnRequest& request) = 0;
};

}  // namespace kestrion::gui
