/*
 * Reports a call's status from two triggers, a change of stage and a timer coroutine, both ending
 * in State::write. The report object and the coroutine share State through a shared_ptr, so the
 * coroutine can still finish after the report is destroyed. Nothing locks State, so set_stage and
 * the destructor must not run at the same time as the executor's handlers. Without a file state_
 * stays null and every operation does nothing.
 */
#include "voice/call_status_report.hpp"

#include <cstdio>
#include <exception>
#include <string>

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/worker_notes.hpp"

namespace kestrion::voice {

namespace asio = boost::asio;

struct CallStatusReport::State {
    State(const asio::any_io_executor& executor, std::filesystem::path path) : timer(executor), file(std::move(path)) {}

    // A report the file does not take goes on the output (the next beat tries the file again); the
    // first such failure says why.
    void write() {
        // Counted before the write is tried, so a report that falls back to the output carries a
        // new number too.
        ++status.beat;
        try {
            audio::write_voice_call_status(file, status);
            return;
        } catch (const std::exception& error) {
            if (!file_failed) {
                platform::worker_note(fmt::format("[voice note] cannot write the call status file {}: {}; reporting "
                                                  "on the output",
                                                  file.string(), error.what()));
            }
            file_failed = true;
        }
        std::fputs((std::string(audio::voice_call_status_line_start) + audio::voice_call_status_text(status)).c_str(),
                   stderr);
        std::fflush(stderr);
    }

    asio::steady_timer timer;
    std::filesystem::path file;
    audio::VoiceCallStatus status;
    bool stopped = false;
    bool file_failed = false;
};

// Takes the pointer by value, so the coroutine's frame holds its own reference to the state.
asio::awaitable<void> CallStatusReport::beat(std::shared_ptr<State> state) {
    while (!state->stopped) {
        state->timer.expires_after(status_beat_period);
        boost::system::error_code ignored;
        co_await state->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        // A cancelled wait resumes here as well, so the flag is checked again to keep a stopped
        // report from writing once more.
        if (!state->stopped) state->write();
    }
}

CallStatusReport::CallStatusReport(const asio::any_io_executor& executor, std::optional<std::filesystem::path> file) {
    if (!file) return;
    state_ = std::make_shared<State>(executor, std::move(*file));
    state_->write();
    asio::co_spawn(executor, beat(state_), asio::detached);
}

CallStatusReport::~CallStatusReport() {
    if (!state_) return;
    // The flag goes first and is needed beside the cancel, which has no effect on a wait that has
    // already expired.
    state_->stopped = true;
    state_->timer.cancel();
}

void CallStatusReport::set_stage(audio::VoiceCallStage stage) {
    if (!state_ || state_->status.stage == stage) return;
    state_->status.stage = stage;
    state_->write();
}

}  // namespace kestrion::voice
