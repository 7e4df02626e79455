#include "screen_share/capture_encoder.hpp"

#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "platform/child_process.hpp"

namespace kestrion::screen_share {
namespace asio = boost::asio;
namespace {

using platform::ChildProcess;
using platform::StdioMode;

// The probe's exit status, or nothing when it could not be started or its wait failed. A probe that
// outlives the time limit is killed and reaped: its status is then the kill's.
asio::awaitable<std::optional<platform::ExitStatus>> run_probe(CaptureEncoder encoder,
                                                               std::chrono::milliseconds probe_limit) {
    const auto executor = co_await asio::this_coro::executor;
    std::optional<ChildProcess> probe;
    try {
        probe.emplace(ChildProcess::spawn(executor, "ffmpeg", probe_args(encoder),
                                          {.stdin_mode = StdioMode::null,
                                           .stdout_mode = StdioMode::null,
                                           .stderr_mode = StdioMode::null}));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }

    // The timer's handler may already be queued when the probe wins; a kill of a reaped probe then
    // fails, and that failure means nothing.
    asio::steady_timer limit(executor, probe_limit);
    limit.async_wait([&probe](const boost::system::error_code& error) {
        if (error) return;
        try {
            probe->kill();
        } catch (const std::exception&) {
        }
    });
    std::optional<platform::ExitStatus> status;
    try {
        status = co_await probe->wait();
    } catch (const std::exception&) {
    }
    limit.cancel();
    co_return status;
}

}  // namespace

std::string_view encoder_name(CaptureEncoder encoder) {
    switch (encoder) {
    case CaptureEncoder::h264_nvenc:
        return "h264_nvenc";
    case CaptureEncoder::h264_qsv:
        return "h264_qsv";
    case CaptureEncoder::h264_amf:
        return "h264_amf";
    case CaptureEncoder::libx264:
        return "libx264";
    }
    return "libx264";
}

std::vector<std::string> probe_args(CaptureEncoder encoder) {
    return {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=size=64x64:rate=1",
            "-frames:v", "1", "-c:v", std::string(encoder_name(encoder)), "-f", "null", "-"};
}

asio::awaitable<CaptureEncoder> select_encoder(std::chrono::milliseconds probe_limit) {
    for (const CaptureEncoder candidate : probed_encoders) {
        const auto status = co_await run_probe(candidate, probe_limit);
        if (status && status->success()) co_return candidate;
    }
    co_return CaptureEncoder::libx264;
}

}  // namespace kestrion::screen_share
