#pragma once
// The desktop's part for screen sharing: the share's settings, its worker and the viewers
// (screen_share_actions.cpp, share_following.cpp).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/desktop/coalesced_refresh.hpp"
#include "gui/desktop/process_spawner.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/voice_records.hpp"

namespace kestrion::gui {

// A share as a viewer knows it: its channel, and whose share it was as the lists said when the viewer
// started (nothing when they named no sharer there: any share in the channel is the one).
struct WatchedShare {
    Uuid channel;
    std::optional<std::string> broadcaster = std::nullopt;

    // Whether the participant is listed sharing this share.
    bool lists(const protocol::VoiceParticipant& participant) const;
    bool shown_by(const std::vector<protocol::VoiceParticipant>& participants) const;
};

struct ScreenViewer {
    std::unique_ptr<ChildHandle> worker;
    WatchedShare share;
    std::chrono::steady_clock::time_point started_at{};
    bool sending = false;   // the share's bytes reached its player
};

// The share a viewer showed until its stream ended. A share can end and come back where it was (its
// sharer joined the call there, which takes the share over): the channel is asked again for a while,
// and a viewer starts again once it lists the share; the share is back once that viewer gets its bytes.
// A share that stays away, or stays listed and sends nothing (its sharer's desktop was killed: the
// server lists it until its renewals lapse), is said to be over.
struct FollowedShare {
    WatchedShare share;
    std::chrono::steady_clock::time_point ended_at;
    std::chrono::steady_clock::time_point last_check;
    JobRunning check_running = make_job_running();
};

struct ScreenShareState {
    bool screen_window_open = false;
    std::optional<Uuid> screen_channel;
    std::uint16_t share_width = 1280;
    std::uint16_t share_height = 720;
    std::uint8_t share_fps = 30;
    std::uint32_t share_bitrate_kbps = 2500;
    bool share_system_audio = false;
    std::string loopback_device;
    std::unique_ptr<ChildHandle> screen_share_worker;
    std::optional<Uuid> screen_share_channel;   // the channel the running share is in
    std::optional<Uuid> screen_share_server;    // and its server
    // A share without a call stopped for the call the user joined in its channel: it starts again
    // once that call runs.
    std::optional<Uuid> share_resumes_in;
    // The server of `screen_channel`, as the window was opened.
    std::optional<Uuid> screen_server;
    std::vector<ScreenViewer> screen_viewers;
    std::vector<FollowedShare> followed_shares;
    // The shares known to send nothing though they may be listed: no "sharing" mark is shown for them
    // until a viewer gets their bytes, or the lists stop listing them (the next listed is a new share).
    std::vector<WatchedShare> silent_shares;
    // The error a share or a viewer ended with, shown in the Screen sharing window until the next start.
    std::optional<std::string> screen_stop_note;
    // The share the user was told is over, until it (or a viewer of its channel) is back.
    std::optional<WatchedShare> ended_share;
};

}  // namespace kestrion::gui
