// The buttons of the Screen sharing window and the supervision of its workers. A share holds a voice
// membership of its own in its channel, which the share's end ends too unless the user's call is
// there; the share and the call are never in two channels.

#include <algorithm>
#include <string>

#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/worker_arguments.hpp"
#include "gui/desktop/worker_exit.hpp"
#include "gui/desktop/worker_stop.hpp"

namespace kestrion::gui {
namespace {

constexpr const char* share_stopped_text = "Screen sharing stopped. Open Settings \u2192 Debug log for details.";
constexpr const char* share_restarted_text = "Screen sharing started again in your call";

}  // namespace

// A viewer that ended without an error had its player closed, which needs no word, or lost the stream
// it showed, which is followed (share_following.cpp): the player's window just goes.
ViewerPruning viewer_pruning(std::vector<ScreenViewer>& viewers) {
    ViewerPruning pruned;
    std::erase_if(viewers, [&pruned](ScreenViewer& viewer) {
        if (!has_exited(*viewer.worker)) return false;
        if (auto stopped = stop_with_reason(*viewer.worker, "Watching stopped")) {
            pruned.reason = std::move(stopped);
            pruned.watching_ended.push_back(viewer.share.channel);
        } else if (viewer.worker->reported_stream_end()) {
            pruned.streams_lost.push_back(std::move(viewer.share));
        } else {
            pruned.watching_ended.push_back(viewer.share.channel);
        }
        return true;
    });
    return pruned;
}

void Desktop::supervise_screen_workers() {
    note_viewers_bytes();
    ViewerPruning pruned = viewer_pruning(screen_viewers);
    if (pruned.reason) {
        status = pruned.reason;
        screen_stop_note = std::move(pruned.reason);
    }
    // A player the user closed is not brought back by the following.
    for (const Uuid& channel : pruned.watching_ended) {
        std::erase_if(followed_shares, [&channel](const FollowedShare& followed) {
            return followed.share.channel == channel;
        });
    }
    // A closed stream carries nothing: the share is silent until a viewer gets its bytes again.
    for (WatchedShare& share : pruned.streams_lost) {
        mark_silent(share);
        follow_share(std::move(share));
    }
    check_followed_shares();
}

protocol::ScreenShareSettings Desktop::share_settings() const {
    return {share_width, share_height, share_fps, share_bitrate_kbps, share_system_audio};
}

bool Desktop::share_allowed_in(const Uuid& channel) const { return !own_call || own_call->channel == channel; }

void Desktop::start_screen_share(const Uuid& channel) {
    if (!share_allowed_in(channel)) {
        status = "Could not start sharing: your voice call is in another channel";
        return;
    }
    // This share and its membership are not for an ending of an earlier one still asked again.
    keep_on_server(kestrion::api::paths::screen(channel));
    keep_on_server(kestrion::api::paths::voice(channel));
    try {
        screen_share_worker = launch_screen_command(share_desktop_arguments(channel, share_settings()));
        screen_share_channel = channel;
        screen_share_server = screen_server;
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
            end_on_server({ending_screen_share(*screen_share_channel, !calling_in(*screen_share_channel))});
        }
    }
    if (screen_share_channel && !calling_in(*screen_share_channel)) forget_own_voice_row(*screen_share_channel);
    screen_share_channel.reset();
    screen_share_server.reset();
    // The own "sharing" mark goes at once; the next participant lists say the same.
    mark_not_sharing(own_public_key(), std::nullopt);
    status = "Screen sharing stopped";
}

void Desktop::end_screen_share(const std::string& why) {
    stop_screen_share();
    status = why;
    screen_stop_note = why;
}

void Desktop::hand_share_to_call(const Uuid& channel) {
    if (!screen_share_worker || screen_share_channel != channel || calling_in(channel)) return;
    stop_screen_share();
    share_resumes_in = channel;
}

void Desktop::resume_screen_share() {
    if (!share_resumes_in) return;
    const Uuid channel = *share_resumes_in;
    // A call that ended, moved or a share the user started meanwhile: nothing to bring back.
    if (!own_call || own_call->channel != channel || screen_share_worker) {
        share_resumes_in.reset();
        return;
    }
    if (own_call->beat.stage() == audio::VoiceCallStage::starting) return;
    share_resumes_in.reset();
    start_screen_share(channel);
    if (!screen_share_worker) return;   // the status line says why
    screen_share_server = own_call->server;
    status = share_restarted_text;
}

void Desktop::supervise_screen_share() {
    resume_screen_share();
    if (!screen_share_worker || !has_exited(*screen_share_worker)) return;
    const auto reason = stop_with_reason(*screen_share_worker, "Screen sharing stopped");
    // A worker that failed left its share and its membership standing; one that ended cleanly ended the
    // share only.
    end_screen_share(reason.value_or(share_stopped_text));
}

void Desktop::watch_screen_share(const Uuid& channel) {
    if (start_viewer(channel)) screen_stop_note.reset();
}

bool Desktop::start_viewer(const Uuid& channel) {
    try {
        screen_viewers.push_back(ScreenViewer{launch_media_command(watch_screen_arguments(channel)),
                                              {channel, sharer_listed_in(channel)}, services.clock->now()});
        return true;
    } catch (const std::exception& error) {
        status = std::string("Could not open share: ") + error.what();
        return false;
    }
}

}  // namespace kestrion::gui
