// A viewer that lost its stream follows the share it showed: the share may come back where it was (a
// sharer without a call who joins the call there stops the share and starts it again once the call
// runs, seconds later). The channel's participants are read again every few seconds; a viewer starts
// again as soon as they list the share, and the share is back once that viewer gets its bytes. A
// listed share may send nothing (its sharer's desktop was killed; the server lists it until its
// renewals lapse, a minute on): the user is told the share is over once it stayed away or silent past
// the hand-over's wait, and the rows stop saying "sharing" from when its silence is known.

#include <algorithm>
#include <utility>

#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/frame_timer.hpp"
#include "gui/desktop/worker_stop.hpp"

namespace kestrion::gui {
namespace {

// As often as the remote-control sessions are read, give or take: the viewer is back within this of
// the share.
constexpr auto share_check_period = std::chrono::seconds(2);
// Longer than a hand-over to the sharer's call takes (its worker's start, then the share's), measured
// at under 3 s and well under this on a loaded machine.
constexpr auto share_return_wait = std::chrono::seconds(15);
// A viewer that got none of the share's bytes in this shows a share that sends nothing: a running
// share's first bytes reach its viewers within a second or so of their start.
constexpr auto share_silence_limit = std::chrono::seconds(3);
constexpr const char* watched_share_ended_text = "The screen share you were watching has ended";

}  // namespace

bool WatchedShare::lists(const protocol::VoiceParticipant& participant) const {
    return participant.screen_sharing && (!broadcaster || participant.public_key == *broadcaster);
}

bool WatchedShare::shown_by(const std::vector<protocol::VoiceParticipant>& participants) const {
    return std::any_of(participants.begin(), participants.end(),
                       [this](const protocol::VoiceParticipant& listed) { return lists(listed); });
}

std::optional<std::string> Desktop::sharer_listed_in(const Uuid& channel) const {
    const std::vector<protocol::VoiceParticipant>* listed = nullptr;
    if (const auto cached = participant_cache.find(channel); cached != participant_cache.end()) {
        listed = &cached->second;
    } else if (voice_channel == channel) {
        listed = &voice_participants;
    }
    if (listed == nullptr) return std::nullopt;
    for (const auto& participant : *listed) {
        if (participant.screen_sharing) return participant.public_key;
    }
    return std::nullopt;
}

void Desktop::mark_not_sharing(const std::string& key, std::optional<Uuid> channel) {
    const auto not_sharing = [&key](std::vector<protocol::VoiceParticipant>& participants) {
        for (auto& participant : participants) {
            if (participant.public_key == key) participant.screen_sharing = false;
        }
    };
    if (!channel || voice_channel == channel) not_sharing(voice_participants);
    for (auto& [listed_channel, participants] : participant_cache) {
        if (!channel || listed_channel == *channel) not_sharing(participants);
    }
}

bool Desktop::shown_sharing(const Uuid& channel, const protocol::VoiceParticipant& participant) const {
    return participant.screen_sharing &&
           std::none_of(silent_shares.begin(), silent_shares.end(), [&](const WatchedShare& silent) {
               return silent.channel == channel && silent.lists(participant);
           });
}

bool Desktop::viewing(const Uuid& channel) const {
    return std::any_of(screen_viewers.begin(), screen_viewers.end(),
                       [&channel](const ScreenViewer& viewer) { return viewer.share.channel == channel; });
}

void Desktop::mark_silent(const WatchedShare& share) {
    const bool known = std::any_of(silent_shares.begin(), silent_shares.end(), [&share](const WatchedShare& silent) {
        return silent.channel == share.channel && silent.broadcaster == share.broadcaster;
    });
    if (!known) silent_shares.push_back(share);
}

void Desktop::note_viewers_bytes() {
    const auto now = services.clock->now();
    std::vector<Uuid> sending;
    for (ScreenViewer& viewer : screen_viewers) {
        if (viewer.sending) continue;
        if (viewer.worker->reported_stream_sending()) {
            viewer.sending = true;
            sending.push_back(viewer.share.channel);
        } else if (frame_timer_due(*services.gui, viewer.started_at, share_silence_limit, now)) {
            mark_silent(viewer.share);
        }
    }
    for (const Uuid& channel : sending) {
        std::erase_if(silent_shares, [&channel](const WatchedShare& silent) { return silent.channel == channel; });
        share_is_back(channel);
    }
}

void Desktop::follow_share(WatchedShare share) {
    // A viewer started again for the following lost its stream too: the wait still counts from the
    // first end.
    const bool followed = std::any_of(followed_shares.begin(), followed_shares.end(), [&share](const FollowedShare& f) {
        return f.share.channel == share.channel;
    });
    if (followed) return;
    const auto now = services.clock->now();
    followed_shares.push_back(FollowedShare{std::move(share), now, now});
}

void Desktop::check_followed_shares() {
    const auto now = services.clock->now();
    std::vector<WatchedShare> gone;
    std::erase_if(followed_shares, [&](FollowedShare& followed) {
        if (frame_timer_due(*services.gui, followed.ended_at, share_return_wait, now)) {
            gone.push_back(followed.share);
            return true;
        }
        // A viewer of the channel tells more than a list: the share is back once it gets the bytes.
        if (viewing(followed.share.channel)) return false;
        // A check on its way wakes the frame with its answer.
        if (followed.check_running->load()) return false;
        if (frame_timer_due(*services.gui, followed.last_check, share_check_period, now)) {
            followed.last_check = now;
            share_check_job(followed.share.channel, followed.check_running);
        }
        return false;
    });
    for (WatchedShare& share : gone) {
        // The viewers that got nothing of it show an empty player: they go with the word.
        std::erase_if(screen_viewers, [&share](ScreenViewer& viewer) {
            if (viewer.share.channel != share.channel || viewer.sending) return false;
            kill_worker(*viewer.worker);
            return true;
        });
        mark_silent(share);
        say_note(NoteOf::watched_share, watched_share_ended_text);
        screen_stop_note = watched_share_ended_text;
        ended_share = std::move(share);
    }
}

void Desktop::share_check_job(const Uuid& channel, JobRunning running) {
    task(
        [channel](const kestrion::api::HttpClient& client, const SigningKey& key, const std::string& url) -> ResultData {
            // A list not read is as good as one without the share: the next check asks again.
            try {
                return ResultData::VoiceParticipants{
                    channel, api<std::vector<protocol::VoiceParticipant>>(client, key, url, kestrion::api::Method::get,
                                                                          kestrion::api::paths::voice(channel))};
            } catch (const std::exception&) {
                (void)JobError::current();   // for the debug log
                return ResultData::Notice{};
            }
        },
        std::move(running));
}

void Desktop::note_shares_listed(const Uuid& channel, const std::vector<protocol::VoiceParticipant>& participants) {
    // A silent share the list no longer shows has ended on the server: what it lists later is new.
    std::erase_if(silent_shares, [&](const WatchedShare& silent) {
        return silent.channel == channel && !silent.shown_by(participants);
    });
    // The share said to be over is back: the word goes, in the window too.
    if (ended_share && ended_share->channel == channel &&
        std::any_of(participants.begin(), participants.end(), [&](const protocol::VoiceParticipant& listed) {
            return ended_share->lists(listed) && shown_sharing(channel, listed);
        })) {
        share_is_back(channel);
    }
    const bool watch_again = !viewing(channel) && std::any_of(followed_shares.begin(), followed_shares.end(),
                                                              [&](const FollowedShare& followed) {
                                                                  return followed.share.channel == channel &&
                                                                         followed.share.shown_by(participants);
                                                              });
    if (watch_again) start_viewer(channel);
}

void Desktop::share_is_back(const Uuid& channel) {
    std::erase_if(followed_shares, [&channel](const FollowedShare& followed) { return followed.share.channel == channel; });
    if (!ended_share || ended_share->channel != channel) return;
    ended_share.reset();
    withdraw_note(NoteOf::watched_share);
    if (screen_stop_note == watched_share_ended_text) screen_stop_note.reset();
}

}  // namespace kestrion::gui
