#pragma once
// The H.264 encoders a capture can use, and the probe that picks the first hardware encoder the
// installed ffmpeg can actually drive.

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace kestrion::screen_share {

// Probe order and value order are the same; libx264 is the fallback and is never probed.
enum class CaptureEncoder { h264_nvenc, h264_qsv, h264_amf, libx264 };

inline constexpr std::array<CaptureEncoder, 3> probed_encoders = {
    CaptureEncoder::h264_nvenc, CaptureEncoder::h264_qsv, CaptureEncoder::h264_amf};

// A hung driver must not hold up a share start: a probe still running after this long counts as failed.
inline constexpr std::chrono::milliseconds probe_time_limit{10'000};

// The ffmpeg encoder name, such as "h264_nvenc".
std::string_view encoder_name(CaptureEncoder encoder);

// The arguments of one probe: encode a single 64x64 generated frame and discard it.
std::vector<std::string> probe_args(CaptureEncoder encoder);

// Runs the probes one after the other and returns the first encoder whose probe exits with code 0, else
// libx264. Never fails: a missing ffmpeg, a failing or hung probe just moves on to the next candidate.
boost::asio::awaitable<CaptureEncoder> select_encoder(std::chrono::milliseconds probe_limit = probe_time_limit);

}  // namespace kestrion::screen_share
