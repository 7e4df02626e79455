// A viewer that lost its stream follows the share it showed: the share may come back where it was (a
// sharer without a call who joins the call there stops the share and starts it again once the call
// runs, seconds later). The channel's participants are read again every few seconds; a viewer starts
// again as soon as they list the share, and the user is told the share is over only when it stayed
// away. Every list read so shows the sidebar what the server holds, the share's mark included.

#include <algorithm>
#include <utility>

#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/frame_timer.hpp"

namespace kestrion::gui {
namespace {

// As often as the remote-control sessions are read, give or take: the viewer is back within this of
// the share.
constexpr auto share_check_period = std::chrono::seconds(2);
// Longer than a hand-over to the sharer's call takes (its worker's start, then the share's), measured
// at under 3 s and well under this on a loaded machine.
constexpr auto share_return_wait = std::chrono::seconds(15);
constexpr const char* watched_share_ended_text = "The screen share you were watching has ended";

}  // namespace

bool WatchedShare::shown_by(const std::vector<protocol::VoiceParticipant>& participants) const {
    return std::any_of(participants.begin(), participants.end(), [this](const protocol::VoiceParticipant& listed) {
        return listed.screen_sharing && (!broadcaster || listed.public_key == *broadcaster);
    });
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

void Desktop::follow_share(WatchedShare share) {
    std::erase_if(followed_shares, [&share](const FollowedShare& followed) {
        return followed.share.channel == share.channel;
    });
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
        // A check on its way wakes the frame with its answer.
        if (followed.check_running->load()) return false;
        if (frame_timer_due(*services.gui, followed.last_check, share_check_period, now)) {
            followed.last_check = now;
            share_check_job(followed.share.channel, followed.check_running);
        }
        return false;
    });
    for (WatchedShare& share : gone) {
        // The mark goes with the word: the sidebar does not wait for the next sync to say the same.
        if (share.broadcaster) mark_not_sharing(*share.broadcaster, share.channel);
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
    // The share said to be over is back: the word goes, in the window too.
    if (ended_share && ended_share->channel == channel && ended_share->shown_by(participants)) share_is_back(channel);
    std::vector<WatchedShare> back;
    std::erase_if(followed_shares, [&](const FollowedShare& followed) {
        if (followed.share.channel != channel || !followed.share.shown_by(participants)) return false;
        back.push_back(followed.share);
        return true;
    });
    for (const WatchedShare& share : back) watch_screen_share(share.channel);
}

void Desktop::share_is_back(const Uuid& channel) {
    std::erase_if(followed_shares, [&channel](const FollowedShare& followed) { return followed.share.channel == channel; });
    if (!ended_share || ended_share->channel != channel) return;
    ended_share.reset();
    withdraw_note(NoteOf::watched_share);
    if (screen_stop_note == watched_share_ended_text) screen_stop_note.reset();
}

}  // namespace kestrion::gui
