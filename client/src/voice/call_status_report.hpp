#pragma once
// What a running call tells the program that started it, through the status file named on its command
// line (nothing without one): its stage at once when it changes, and every second a beat, from a timer
// of its own beside the call's loop, so a worker that is stopped or stuck shows as one that stopped
// answering. A report that the file does not take goes on standard error as "Call status: {stage}
// {beat}" (audio/voice_call_status.hpp), where the program that started the call reads it; why, the
// worker notes once (platform/worker_notes.hpp). The call goes on.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "audio/voice_call_status.hpp"

namespace kestrion::voice {

inline constexpr auto status_beat_period = std::chrono::seconds(1);

class CallStatusReport {
public:
    // Writes the first report ("starting") and beats on `executor` until the report goes.
    CallStatusReport(const boost::asio::any_io_executor& executor, std::optional<std::filesystem::path> file);
    ~CallStatusReport();
    CallStatusReport(const CallStatusReport&) = delete;
    CallStatusReport& operator=(const CallStatusReport&) = delete;

    void set_stage(audio::VoiceCallStage stage);

private:
    struct State;
    static boost::asio::awaitable<void> beat(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace kestrion::voice
