// The buttons of the Screen sharing window and the supervision that runs while it is open.

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/failure_report.hpp"
#include "gui/desktop/worker_arguments.hpp"
#include "gui/desktop/worker_exit.hpp"
#include "gui/desktop/worker_log.hpp"
#include "gui/desktop/worker_stop.hpp"

namespace kestrion::gui {
namespace {

void note_share_end_failure(const std::exception& error) {
    const auto now = std::chrono::system_clock::now();
    const auto directory = worker_log_dir();
    if (refusal_log_entry(error, now)) {
        log_refusal(error, directory, now);
        return;
    }
    if (!directory) return;
    try {
        append_to_debug_log(*directory,
                            debug_log_line(now, std::string("ending the screen share failed: ") + error.what()));
    } catch (const std::exception&) {
        // A log that cannot be written loses the line; the share has stopped all the same.
    }
}

}  // namespace

std::optional<std::string> viewer_pruning(std::vector<std::unique_ptr<ChildHandle>>& viewers) {
    std::optional<std::string> reason;
    std::erase_if(viewers, [&reason](const std::unique_ptr<ChildHandle>& viewer) {
        if (!has_exited(*viewer)) return false;
        if (auto stopped = stop_with_reason(*viewer, "Watching stopped")) reason = std::move(stopped);
        return true;
    });
    return reason;
}

void Desktop::supervise_screen_workers() {
    if (screen_share_worker && has_exited(*screen_share_worker)) screen_share_worker.reset();
    if (auto reason = viewer_pruning(screen_viewers)) {
        status = reason;
        screen_stop_note = std::move(reason);
    }
}

protocol::ScreenShareSettings Desktop::share_settings() const {
    return {share_width, share_height, share_fps, share_bitrate_kbps, share_system_audio};
}

void Desktop::start_screen_share(const Uuid& channel) {
    try {
        screen_share_worker = launch_screen_command(share_desktop_arguments(channel, share_settings()));
        screen_share_channel = channel;
        status = "Screen sharing started";
        screen_stop_note.reset();
    } catch (const std::exception& error) {
        status = std::string("Could not start sharing: ") + error.what();
    }
}

void Desktop::stop_screen_share() {
    if (auto worker = std::move(screen_share_worker)) {
        kill_worker(*worker);
        // A killed worker cannot end its share: without this the others would see it for another minute.
        if (screen_share_channel) {
            user_task([channel = *screen_share_channel](const kestrion::api::HttpClient& client, const SigningKey& key,
                                                        const std::string& base_url) -> ResultData {
                try {
                    api_empty(client, key, base_url, kestrion::api::Method::delete_,
                              kestrion::api::paths::screen(channel));
                } catch (const std::exception& error) {
                    // The share has stopped here whatever the server says, and the status line says so;
                    // why the server did not end it is for the debug log.
                    note_share_end_failure(error);
                }
                return ResultData::Notice{""};
            });
        }
    }
    screen_share_channel.reset();
    // The own "sharing" mark goes at once; the next participant lists say the same.
    const std::string own = own_public_key();
    auto not_sharing = [&](std::vector<protocol::VoiceParticipant>& participants) {
        for (auto& participant : participants) {
            if (participant.public_key == own) participant.screen_sharing = false;
        }
    };
    not_sharing(voice_participants);
    for (auto& [channel, participants] : participant_cache) not_sharing(participants);
    status = "Screen sharing stopped";
}

void Desktop::watch_screen_share(const Uuid& channel) {
    try {
        screen_viewers.push_back(launch_media_command(watch_screen_arguments(channel)));
        screen_stop_note.reset();
    } catch (const std::exception& error) {
        status = std::string("Could not open share: ") + error.what();
    }
}

}  // namespace kestrion::gui
