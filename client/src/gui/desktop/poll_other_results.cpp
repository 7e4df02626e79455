// The results about members, voice, remote access, invites, the periodic sync, updates, attachment
// pictures, direct addresses and notices.

#include <algorithm>
#include <unordered_set>

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {
namespace {

constexpr std::size_t rgba_bytes_per_pixel = 4;

}  // namespace

void Desktop::on_result(ResultData::Members&& result) {
    if (result.server != selected_server || !result.listed) return;
    members = std::move(result.members);
    if (result.opens_window) members_open = true;
}

void Desktop::on_result(ResultData::VoiceParticipants&& result) {
    participant_cache[result.channel] = result.participants;
    note_shares_listed(result.channel, result.participants);
    if (voice_channel == result.channel) voice_participants = std::move(result.participants);
}

void Desktop::on_result(ResultData::VoiceJoined&& result) {
    // A membership no running call stands behind would show the others a silent member.
    if (!calling_in(result.channel)) {
        drop_voice_membership(result.channel);
        forget_own_voice_row(result.channel);
        return;
    }
    if (result.call != own_call->number) return;
    if (result.failure) {
        // Its worker may have joined, and the channel it was to leave may still list the user.
        if (result.previous && *result.previous != result.channel) drop_voice_membership(*result.previous);
        end_own_call("Could not join voice: " + *result.failure);
        return;
    }
    own_call->joined = result.confirmed;
    // The channel before refused the leave: asked once more (and logged if it fails again).
    if (result.previous && *result.previous != result.channel) drop_voice_membership(*result.previous);
    // One call at a time: wherever else the own row still stands, the join has ended it.
    for (auto& [channel, participants] : participant_cache) {
        if (channel != result.channel) forget_own_voice_row(channel);
    }
    if (result.listed) voice_participants = std::move(result.participants);
    voice_window_open = true;
    // Unanswered, the join is the worker's: its window says how the call stands.
    if (!result.confirmed) return;
    sound_event();
    status = "Joined voice channel";
}

void Desktop::on_result(ResultData::VoiceLeft&& result) {
    // The own row goes at once, even for a leave that a later join overtook, unless that join is into
    // this channel again; the others' rows stay until the next list.
    if (!calling_in(result.channel) || result.call == voice_call) forget_own_voice_row(result.channel);
    if (result.call != voice_call) return;
    // The leave ended its call already; a call in another channel is not this leave's to end.
    if (calling_in(result.channel)) stop_voice_worker();
    status = "Left voice channel";
}

void Desktop::on_result(ResultData::RemoteAccessRequests&& result) {
    if (result.server != selected_server) return;
    control_requests = std::move(result.requests);
    control_window_open = true;
    end_control_sessions_not_accepted();
}

void Desktop::on_result(ResultData::InviteCreated&& result) {
    // Shown under another server, the address would invite friends into the wrong one.
    if (result.server != selected_server) return;
    created_invite = std::move(result.invite.invite_url);
    status = "Invite created. It expires in 48 hours.";
}

void Desktop::on_result(ResultData::BackgroundSync&& result) {
    SyncBundle& bundle = result.bundle;
    // The channels and the remote-access requests are both of the server selected when the sync began.
    const bool of_selected_server = bundle.server && bundle.server == selected_server;
    if (of_selected_server && bundle.server_channels) channels = std::move(bundle.server_channels->second);

    for (auto& [channel, page] : bundle.channel_pages) {
        apply_background_page(channel, std::move(page), bundle.sent_full.contains(channel));
    }

    if (bundle.remote_access_requests && of_selected_server) {
        const std::string own_key = own_public_key();
        std::unordered_set<Uuid> known;
        for (const auto& request : control_requests) known.insert(request.id);
        const bool new_request_for_user =
            std::any_of(bundle.remote_access_requests->begin(), bundle.remote_access_requests->end(),
                        [&](const protocol::RemoteAccessRequest& request) {
                            return request.recipient_key == own_key && request.status == "pending" &&
                                   !known.contains(request.id);
                        });
        control_requests = std::move(*bundle.remote_access_requests);
        end_control_sessions_not_accepted();
        if (new_request_for_user) {
            control_window_open = true;
            status = "A friend is requesting remote control";
            sound_event();
        }
    }

    for (auto& [channel, participants] : bundle.voice_participants) {
        participant_cache[channel] = participants;
        note_shares_listed(channel, participants);
        if (voice_channel == channel) voice_participants = std::move(participants);
    }
    // A renewal that crossed the leave, or the worker's failure, made the membership anew: without this
    // the server would list it, and so the own row stand, until it lapsed a minute later.
    if (bundle.renewed_voice && !calling_in(*bundle.renewed_voice)) {
        drop_voice_membership(*bundle.renewed_voice);
        forget_own_voice_row(*bundle.renewed_voice);
    }
}

void Desktop::on_result(ResultData::UpdateAvailable&& result) { update_available = std::move(result.available); }

void Desktop::on_result(ResultData::NoUpdate&&) {}

void Desktop::on_result(ResultData::UpdateCheckResult&& result) {
    checking_updates = false;
    if (result.error) {
        status = "Update check failed: " + *result.error;
    } else if (result.available) {
        status = "Kestrion " + result.available->version + " is available";
        update_available = std::move(result.available);
    } else {
        status = "Kestrion is up to date";
    }
}

void Desktop::on_result(ResultData::MediaLoaded&& result) {
    media_in_flight.erase(result.media);
    // A picture whose pixels do not fill its size would be read past its end by the GPU upload.
    const bool whole = result.width != 0 && result.height != 0 &&
                       result.rgba.size() / rgba_bytes_per_pixel / result.width == result.height &&
                       result.rgba.size() == result.width * result.height * rgba_bytes_per_pixel;
    if (!whole) {
        failed_media.insert(result.media);
        return;
    }
    // The texture is made by the picture step, a band of rows at a time; a later picture of the same
    // attachment replaces one still waiting.
    std::erase_if(pictures.uploads, [&](const PictureUpload& upload) { return upload.media == result.media; });
    pictures.uploads.push_back({result.media, result.width, result.height, std::move(result.rgba), nullptr, 0});
}

void Desktop::on_result(ResultData::MediaFailed&& result) {
    media_in_flight.erase(result.media);
    failed_media.insert(result.media);
}

void Desktop::on_result(ResultData::UpdateInstalled&&) {
    quitting = true;
    services.gui->send_viewport_command(ViewportCommand::close);
}

void Desktop::on_result(ResultData::DirectPeerFound&& result) {
    control_host_address = result.address;
    status = "Direct address discovered for session " + result.request.to_string() + ": " + result.address;
    sound_event();
}

void Desktop::on_result(ResultData::Notice&& result) {
    if (result.read_conversation) {
        for (auto& conversation : dm_conversations) {
            if (conversation.id == *result.read_conversation) conversation.unread_count = 0;
        }
    }
    if (result.changed_request) {
        for (auto& request : control_requests) {
            if (request.id == result.changed_request->id) request = *result.changed_request;
        }
        end_control_sessions_not_accepted();
    }
    if (result.text.empty()) return;
    sound_event();
    status = std::move(result.text);
    refresh_servers();
}

}  // namespace kestrion::gui
