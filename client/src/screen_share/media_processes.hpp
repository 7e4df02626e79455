#pragma once
// The two outside programs of screen sharing: the ffmpeg capture, whose stdout we read, and the ffplay
// player, whose stdin we write. Both handles kill their process when dropped.

#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "platform/child_process.hpp"
#include "protocol/records/voice_records.hpp"
#include "screen_share/capture_encoder.hpp"

namespace kestrion::screen_share {

struct RunningCapture {
    platform::ChildProcess process;   // stdout is a pipe to us; stdin and stderr are ours
    std::string encoder;              // the encoder's name, for the caller's result
};

struct RunningViewer {
    platform::ChildProcess process;
    boost::asio::posix::stream_descriptor input;   // the player's stdin
};

// The player reads the stream from stdin with no input buffering, low-delay decoding and frame dropping.
std::vector<std::string> viewer_args();

// Starts ffmpeg with capture_args (whose errors pass through unchanged). A start failure gives "screen
// capture needs FFmpeg, or GStreamer with PipeWire and x264 plugins on Wayland" around the system's error.
RunningCapture spawn_capture(const boost::asio::any_io_executor& executor,
                             const protocol::ScreenShareSettings& settings, CaptureEncoder encoder);

// Starts ffplay; a start failure gives `start_failure_message` around the system's error.
RunningViewer spawn_viewer(const boost::asio::any_io_executor& executor, const std::string& start_failure_message);

}  // namespace kestrion::screen_share
