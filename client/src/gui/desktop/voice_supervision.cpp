// The call's worker watched from the frame: its exit, and its beat, which the sync's renewal follows.
// However the call ends on its own, it ends whole: worker, membership, and a share in its channel.

#include "audio/voice_call_status.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/worker_exit.hpp"

namespace kestrion::gui {
namespace {

constexpr const char* voice_stopped_text =
    "Voice stopped unexpectedly. Open Settings \u2192 Debug log for the device or network error.";
constexpr const char* voice_silent_text = "Voice stopped: the voice worker stopped answering";

}  // namespace

void Desktop::supervise_own_call() {
    if (!own_call || !own_call->worker) return;
    OwnCall& call = *own_call;
    if (has_exited(*call.worker)) {
        end_own_call(stop_with_reason(*call.worker, "Voice stopped").value_or(voice_stopped_text));
        return;
    }
    // Frames come for input and results only: without this the window would show a stage as late as
    // the next of those, and a silent worker would wait for one to be noticed.
    services.gui->request_repaint_after(worker_status_read_period);
    const auto now = services.clock->now();
    if (auto read = call.status_read->take()) {
        // A worker that cannot write the file reports on its output instead.
        auto status = *read ? *read : call.worker->reported_status();
        call.beat.saw(status, now);
    }
    if (call.beat.silent(now)) {
        end_own_call(voice_silent_text);
        return;
    }
    if (call.beat.read_due(now) && call.status_read->ask()) {
        settings_writes.call_files->write(call.status_file.string() + " (read)", [read = call.status_read,
                                          path = call.status_file, gui = services.gui] {
            std::optional<audio::VoiceCallStatus> status;
            try {
                status = audio::read_voice_call_status(path);
            } catch (const std::exception&) {
                // Read as missing: the beat does not move.
            }
            read->put(status);
            gui->request_repaint();
        }, false);
    }
}

std::optional<Uuid> Desktop::renewable_voice_membership() const {
    if (!own_call || !own_call->joined || !own_call->worker) return std::nullopt;
    if (own_call->beat.silent(services.clock->now())) return std::nullopt;
    return own_call->channel;
}

void Desktop::end_own_call(const std::string& why) {
    if (!own_call) return;
    const Uuid channel = own_call->channel;
    if (screen_share_worker && screen_share_channel == channel) {
        end_screen_share("Screen sharing stopped with the voice call");
    }
    stop_voice_worker();
    forget_own_voice_row(channel);
    drop_voice_membership(channel);
    status = why;
    voice_stop_note = why;
}

}  // namespace kestrion::gui
