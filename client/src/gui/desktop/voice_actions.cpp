// Joining and leaving a voice call, and the switches of the Voice channel window. The worker learns
// every change from the control file first; the server learns mute and deafen through a job.

#include <utility>

#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/voice_control_file.hpp"
#include "gui/desktop/worker_arguments.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {

using kestrion::api::HttpClient;
using kestrion::api::Method;
namespace paths = kestrion::api::paths;

void Desktop::join_voice(const Uuid& channel) {
    stop_voice_worker();
    ++voice_call;
    // The call before ends with its worker: the join's job leaves it, and the sync renews it no more.
    const std::optional<Uuid> joined_before = std::exchange(joined_voice, std::nullopt);
    try {
        if (!selected_server) throw Error("select a server before joining voice");
        const Uuid server = *selected_server;
        voice_control_path = voice_control_file_path(channel);
        talking = !voice_settings.push_to_talk;
        soundboard_presses = 0;
        write_voice_controls();
        voice_worker = launch_media_command(voice_call_arguments(server, channel, voice_settings, *voice_control_path));
        voice_stop_note.reset();
        voice_worker_channel = channel;
    } catch (const std::exception& error) {
        status = std::string("Could not start voice: ") + error.what();
        if (joined_before) {
            drop_voice_membership(*joined_before);
            forget_own_voice_row(*joined_before);
        }
        return;
    }
    voice_join_job(joined_before, channel, voice_call);
}

void Desktop::leave_voice(const Uuid& channel) {
    stop_voice_worker();
    ++voice_call;
    // Out of the call at once: a join that follows before the leave is answered starts from no call,
    // and neither the sync nor that leave's answer takes the user for still being in this channel.
    joined_voice.reset();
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
        if (previous && *previous != channel) api_empty(client, key, base_url, Method::delete_, paths::voice(*previous));
        api<protocol::VoiceSession>(client, key, base_url, Method::post, paths::voice(channel));
        return ResultData::VoiceJoined{channel,
                                       api<std::vector<protocol::VoiceParticipant>>(client, key, base_url, Method::get,
                                                                                   paths::voice(channel)),
                                       call};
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
    user_task([channel, call](const HttpClient& client, const SigningKey& key,
                              const std::string& base_url) -> ResultData {
        api_empty(client, key, base_url, Method::delete_, paths::voice(channel));
        return ResultData::VoiceLeft{channel, call};
    });
}

bool Desktop::calling_in(const Uuid& channel) const {
    return joined_voice == channel || voice_worker_channel == channel;
}

void Desktop::forget_own_voice_row(const Uuid& channel) {
    const auto cached = participant_cache.find(channel);
    if (cached == participant_cache.end()) return;
    std::erase_if(cached->second, [own = own_public_key()](const protocol::VoiceParticipant& participant) {
        return participant.public_key == own;
    });
}

void Desktop::drop_voice_membership(const Uuid& channel) {
    user_task([channel](const HttpClient& client, const SigningKey& key, const std::string& base_url) -> ResultData {
        api_empty(client, key, base_url, Method::delete_, paths::voice(channel));
        return ResultData::Notice{""};   // counts the job as answered, shows nothing
    });
}

}  // namespace kestrion::gui
