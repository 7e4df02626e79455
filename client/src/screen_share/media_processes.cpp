/*
 * Starts the two media programs of a share: ffmpeg, whose output pipe carries the captured stream,
 * and ffplay, which plays what is written to its input pipe. Each is returned with its process
 * handle, and start failures get a message that the user can act on.
 */
#include "screen_share/media_processes.hpp"

#include "protocol/core/error.hpp"
#include "screen_share/capture_args.hpp"

namespace kestrion::screen_share {

using platform::ChildProcess;
using platform::StdioMode;

std::vector<std::string> viewer_args() {
    // The final dash makes ffplay read from its standard input; the options before it trade smooth
    // playback for less delay.
    return {"-hide_banner", "-loglevel", "warning", "-fflags", "nobuffer", "-flags", "low_delay", "-framedrop", "-"};
}

RunningCapture spawn_capture(const boost::asio::any_io_executor& executor,
                             const protocol::ScreenShareSettings& settings, CaptureEncoder encoder) {
    // Built outside the context below, so a missing display is not reported as a missing FFmpeg.
    const auto args = capture_args(settings, encoder);
    // Not the terminal on its input: in a process group of its own, FFmpeg would be stopped for reading it.
    auto process = with_context("screen capture needs FFmpeg, or GStreamer with PipeWire and x264 plugins on Wayland",
                                [&] {
                                    return ChildProcess::spawn(executor, "ffmpeg", args,
                                                               {.stdin_mode = StdioMode::null,
                                                                .stdout_mode = StdioMode::pipe});
                                });
    return RunningCapture{std::move(process), std::string(encoder_name(encoder))};
}

RunningViewer spawn_viewer(const boost::asio::any_io_executor& executor, const std::string& start_failure_message) {
    auto process = with_context(start_failure_message, [&] {
        return ChildProcess::spawn(executor, "ffplay", viewer_args(), {.stdin_mode = StdioMode::pipe});
    });
    // The pipe is taken out before the process is moved into the result, so the caller can close
    // it by itself to signal the end of the stream.
    auto input = process.take_stdin();
    if (!input) throw Error("cannot open FFplay input");
    return RunningViewer{std::move(process), std::move(*input)};
}

}  // namespace kestrion::screen_share
