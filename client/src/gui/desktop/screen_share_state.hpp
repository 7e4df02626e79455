#pragma once
// The desktop's part for screen sharing: the share's settings, its worker and the viewers
// (screen_share_actions.cpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/desktop/process_spawner.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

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
    std::vector<std::unique_ptr<ChildHandle>> screen_viewers;
    // The error a share or a viewer ended with, shown in the Screen sharing window until the next start.
    std::optional<std::string> screen_stop_note;
};

}  // namespace kestrion::gui
