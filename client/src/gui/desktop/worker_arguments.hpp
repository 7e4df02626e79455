#pragma once
// The argument lists the desktop starts its workers with, after "<executable> --server <url>", the
// subcommand first. Each value goes in as one argument, as the user typed it; only addresses are
// checked first, because a worker given a host name would fail later and out of sight, in the log.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gui/desktop/settings_files.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/remote_access_records.hpp"
#include "protocol/records/voice_records.hpp"

namespace kestrion::gui {

using WorkerArguments = std::vector<std::string>;

// How long a host or a direct viewer waits for its peer: a day.
inline constexpr std::string_view peer_wait_seconds = "86400";

// The 15 tokens "voice-call <server> <channel> --microphone M --output O --activation-threshold T
// --noise-suppression true|false --control-file PATH --status-file PATH"; the paths go as the system's
// bytes, unchanged, so the worker opens the very files the desktop writes and reads.
WorkerArguments voice_call_arguments(const Uuid& server, const Uuid& channel, const VoiceSettings& settings,
                                     const std::filesystem::path& control_file,
                                     const std::filesystem::path& status_file);

// "share-desktop <channel> --width W --height H --fps F --bitrate-kbps B [--system-audio]".
WorkerArguments share_desktop_arguments(const Uuid& channel, const protocol::ScreenShareSettings& settings);

// "watch-screen <channel>".
WorkerArguments watch_screen_arguments(const Uuid& channel);

// The host's keyboard settings and listen address, as typed in the Remote control window.
struct HostInputPolicy {
    std::string_view listen_address;
    std::string_view keyboard_policy;   // "safe", "custom" or "full"; compared exactly, passed unchanged
    std::string_view allowed_keys;      // comma-separated, for "custom"
    bool allow_enter = false;           // for "safe"
};

// The custom key list cleaned for the worker: pieces between commas trimmed, empty ones dropped, joined
// by single commas.
std::string cleaned_key_list(std::string_view allowed_keys);

// "control-receive <request> <requester> --bind A --timeout-seconds 86400 --inject --keyboard-policy P"
// and one switch per granted kind, "--allow-enter" (safe only), "--allowed-key K" (custom only).
// Throws "listen address must be an IP address and port" and "custom keyboard access needs at least one key".
WorkerArguments control_receive_arguments(const Uuid& request, std::string_view requester_key,
                                          const HostInputPolicy& host, const protocol::ControlPermissions& granted);

// "control-stream <host address> <request> <host key>". Throws "host address must be an IP address and port".
WorkerArguments control_stream_arguments(std::string_view host_address, const Uuid& request,
                                         std::string_view host_key);

// "p2p-share-desktop <viewer address> <request> <viewer key> --width .. --bitrate-kbps B [--system-audio]".
// Throws "viewer address must be an IP address and port".
WorkerArguments p2p_share_desktop_arguments(std::string_view viewer_address, const Uuid& request,
                                            std::string_view viewer_key,
                                            const protocol::ScreenShareSettings& settings);

// "p2p-watch-screen <request> <host key> --bind A --timeout-seconds 86400".
// Throws "viewer listen address must be an IP address and port".
WorkerArguments p2p_watch_screen_arguments(const Uuid& request, std::string_view host_key,
                                           std::string_view listen_address);

}  // namespace kestrion::gui
