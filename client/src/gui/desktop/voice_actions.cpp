// Joining and leaving a voice call, and the switches of the Voice channel window. The worker learns
// every change from the control file first; the server learns mute and deafen through a job.

#include <system_error>
#include <utility>

#include "api/endpoint_paths.hpp"
#include "api/status_error.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/voice_control_file.hpp"
#include "gui/desktop/worker_arguments.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {

using kestrion::api::HttpClient;
using kestrion::api::Method;
namespace paths = kestrion::api::paths;

void Desktop::join_voice(const Uuid& channel) {
    const std::optional<Uuid> call_before = own_call ? std::optional(own_call->channel) : std::nullopt;
    // The call before ends with its worker: the join's job leaves it, and the sync renews it no more.
    stop_voice_worker();
    ++voice_call;
    // This call's membership is not for a leave of the channel still asked again to end.
    keep_on_server(paths::voice(channel));
    // A share elsewhere holds a membership there, whose channel's key would wait on this call's worker.
    if (screen_share_worker && screen_share_channel != channel) {
        end_screen_share("Screen sharing stopped: you joined voice in another channel");
    }
    hand_share_to_call(channel);
    try {
        if (!selected_server) throw Error("select a server before joining voice");
        own_call.emplace(OwnCall{*selected_server, channel, voice_call, nullptr, voice_control_file_path(channel),
                                 voice_status_file_path(channel), false, WorkerBeat(services.clock->now()),
                                 CallStart{call_before}});
    } catch (const std::exception& error) {
        call_not_started(call_before, error.what());
        return;
    }
    // What an earlier call in this channel reported is not this call's word.
    remove_call_file(own_call->status_file);
    talking = !voice_settings.push_to_talk;
    soundboard_presses = 0;
    // The worker starts once the file says this call's state (start_call_worker): one that found no
    // file would send before push-to-talk has shut the microphone.
    write_voice_controls();
}

void Desktop::start_call_worker() {
    if (!own_call || !own_call->start) return;
    const CallStart start = *own_call->start;
    own_call->start.reset();
    const Uuid channel = own_call->channel;
    try {
        own_call->worker = launch_media_command(voice_call_arguments(own_call->server, channel, voice_settings,
                                                                     own_call->control_file, own_call->status_file));
        own_call->beat = WorkerBeat(services.clock->now());
        voice_stop_note.reset();
        // What the call before ended with, or an old error, is not the word on this call; what is
        // still asked of the server is.
        status = status_notes.of(NoteOf::repairs);
    } catch (const std::exception& error) {
        stop_voice_worker();
        call_not_started(start.call_before, error.what());
        return;
    }
    voice_join_job(start.call_before, channel, own_call->number);
    if (share_resumes_in) status = "Screen sharing restarts once your call has joined";
}

void Desktop::call_not_started(const std::optional<Uuid>& call_before, const std::string& why) {
    status = "Could not start voice: " + why;
    if (call_before) {
        drop_voice_membership(*call_before);
        forget_own_voice_row(*call_before);
    }
}

void Desktop::leave_voice(const Uuid& channel) {
    // Leaving the channel leaves all of it: a share there would keep the user listed, and in its keys.
    if (screen_share_worker && screen_share_channel == channel) {
        end_screen_share("Screen sharing stopped: you left the voice channel");
    }
    stop_voice_worker();
    ++voice_call;
    // Out of the call at once: a join that follows before the leave is answered starts from no call,
    // and neither the sync nor that leave's answer takes the user for still being in this channel.
    voice_participants.clear();
    voice_leave_job(channel, voice_call);
}

void Desktop::change_voice_state(const Uuid& channel) {
    write_voice_controls();
    voice_state_job(channel, muted, deafened);
}

void Desktop::press_soundboard(std::uint8_t clip) {
    soundboard_clip = clip;
    ++soundboard_presses;
    write_voice_controls();
}

void Desktop::voice_join_job(std::optional<Uuid> previous, const Uuid& channel, std::uint64_t call) {
    user_task([previous, channel, call](const HttpClient& client, const SigningKey& key, const std::string& base_url) {
        // A join that fails stops its call: the answer says why instead of the job failing, so the
        // result loop knows which call it was.
        try {
            // A refused leave of the channel before (one deleted meanwhile, a server error) holds up no
            // join: no call renews that membership now, and the answer names it to be asked once more.
            std::optional<Uuid> not_left;
            if (previous && *previous != channel) {
                try {
                    api_empty(client, key, base_url, Method::delete_, paths::voice(*previous));
                } catch (const std::exception&) {
                    not_left = previous;
                }
            }
            // The worker joins by itself as well: a join of ours whose answer never came (a dropped
            // connection, a time-out) leaves the membership to the worker's own, whose failure ends the
            // call; only a refusal ends it here. A list that cannot be read waits for the next sync.
            ResultData::VoiceJoined joined{channel, {}, call, std::nullopt, not_left};
            try {
                api<protocol::VoiceSession>(client, key, base_url, Method::post, paths::voice(channel));
            } catch (const kestrion::api::StatusError&) {
                throw;
            } catch (const std::exception&) {
                joined.confirmed = joined.listed = false;
                return joined;
            }
            try {
                joined.participants = api<std::vector<protocol::VoiceParticipant>>(client, key, base_url, Method::get,
                                                                                   paths::voice(channel));
            } catch (const std::exception&) {
                joined.listed = false;
            }
            return joined;
        } catch (const std::exception&) {
            return ResultData::VoiceJoined{channel, {}, call, JobError::current().message(), previous};
        }
    });
}

void Desktop::voice_state_job(const Uuid& channel, bool now_muted, bool now_deafened) {
    user_task([channel, body = protocol::UpdateVoiceState{now_muted, now_deafened}](
                  const HttpClient& client, const SigningKey& key, const std::string& base_url) {
        api<protocol::VoiceSession>(client, key, base_url, Method::patch, paths::voice(channel),
                                    kestrion::api::json(body));
        return ResultData::VoiceParticipants{channel, api<std::vector<protocol::VoiceParticipant>>(
                                                          client, key, base_url, Method::get, paths::voice(channel))};
    });
}

void Desktop::voice_leave_job(const Uuid& channel, std::uint64_t call) {
    // Asked until the server has let the user go: a refused leave would list them for its lapse.
    end_on_server_then(leaving_voice(channel), [this, channel, call] { on_result(ResultData::VoiceLeft{channel, call}); });
}

bool Desktop::calling_in(const Uuid& channel) const { return own_call && own_call->channel == channel; }

void Desktop::forget_own_voice_row(const Uuid& channel) {
    const auto not_own = [own = own_public_key()](std::vector<protocol::VoiceParticipant>& participants) {
        std::erase_if(participants,
                      [&own](const protocol::VoiceParticipant& participant) { return participant.public_key == own; });
    };
    if (const auto cached = participant_cache.find(channel); cached != participant_cache.end()) not_own(cached->second);
    if (voice_channel == channel) not_own(voice_participants);
}

void Desktop::drop_voice_membership(const Uuid& channel) { end_on_server({leaving_voice(channel)}); }

}  // namespace kestrion::gui
