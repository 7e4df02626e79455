#pragma once
// The parsed subcommand: one alternative per subcommand, in the order of the subcommand list.
// Fields are named like the arguments and come in the order of each subcommand's arguments. These are
// parsed values only; the protocol records with the same names (CreateServer, SendSignal...) live in
// kestrion::protocol.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "protocol/core/uuid.hpp"
#include "protocol/remote_input/emergency_hotkey.hpp"
#include "protocol/remote_input/keyboard_access.hpp"

namespace kestrion::cmd {

using SocketAddress = boost::asio::ip::udp::endpoint;
using remote_input::EmergencyHotkey;
using remote_input::KeyboardAccess;

// --- local and direct-link subcommands ---

struct Gui {};
struct Status {};
struct Identity {};

struct GatherCandidates {
    std::string stun_server;
};

struct P2pToken {};

struct P2pListen {
    SocketAddress bind;
    std::string session_token;
    std::uint64_t timeout_seconds = 0;
};

struct P2pCheck {
    SocketAddress peer;
    SocketAddress bind;
    std::string session_token;
    std::uint64_t timeout_seconds = 0;
};

struct ControlSend {
    SocketAddress peer;
    Uuid request_id;
    std::string recipient_public_key;
    std::vector<std::string> event;
    SocketAddress bind;
    std::uint64_t handshake_timeout_seconds = 0;
};

struct ControlStream {
    SocketAddress peer;
    Uuid request_id;
    std::string recipient_public_key;
    SocketAddress bind;
    std::uint64_t handshake_timeout_seconds = 0;
};

struct ControlReceive {
    SocketAddress bind;
    Uuid request_id;
    std::string sender_public_key;
    bool keyboard = false;
    bool mouse = false;
    bool gamepad = false;
    std::uint64_t timeout_seconds = 0;
    bool inject = false;
    KeyboardAccess keyboard_policy = KeyboardAccess::Safe;
    bool allow_enter = false;
    std::vector<std::string> allowed_key;
    EmergencyHotkey emergency_hotkey = EmergencyHotkey::CtrlAltShiftPause;
};

// --- servers, channels, members, invites and channel messages ---

struct Servers {};

struct CreateServer {
    std::string name;
    std::string display_name;
};

struct Join {
    std::string invite;
    std::string display_name;
};

struct Channels {
    Uuid server_id;
};

struct CreateChannel {
    Uuid server_id;
    std::string name;
    std::string kind;
};

struct RenameServer {
    Uuid server_id;
    std::string name;
};

struct RemoveServer {
    Uuid server_id;
};

struct SetDisplayName {
    Uuid server_id;
    std::string display_name;
};

struct CreateInvite {
    Uuid server_id;
    std::uint16_t hours = 0;
};

struct Invites {
    Uuid server_id;
};

struct RevokeInvite {
    Uuid server_id;
    std::string invite_id;
};

struct Members {
    Uuid server_id;
};

struct Heartbeat {
    Uuid server_id;
};

struct SetRole {
    Uuid server_id;
    std::string public_key;
    std::string role;
};

struct Kick {
    Uuid server_id;
    std::string public_key;
};

struct Ban {
    Uuid server_id;
    std::string public_key;
};

struct Unban {
    Uuid server_id;
    std::string public_key;
};

struct DeleteChannel {
    Uuid channel_id;
};

struct UploadMedia {
    Uuid channel_id;
    std::filesystem::path file;
};

struct Send {
    Uuid channel_id;
    std::string message;
    std::optional<Uuid> attachment_id;
};

struct Messages {
    Uuid channel_id;
    std::uint8_t limit = 0;
    std::optional<Uuid> before;
};

struct Watch {
    Uuid channel_id;
    std::optional<Uuid> after;
};

struct MarkRead {
    Uuid channel_id;
};

struct JoinVoice {
    Uuid channel_id;
};

// --- voice, screen sharing and video ---

struct VoiceCall {
    Uuid server_id;
    Uuid channel_id;
    std::string microphone;
    std::string output;
    std::int32_t activation_threshold = 0;
    bool noise_suppression = true;
    std::optional<std::filesystem::path> control_file;
};

struct VoiceParticipants {
    Uuid channel_id;
};

struct LeaveVoice {
    Uuid channel_id;
};

struct StartScreen {
    Uuid channel_id;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t fps = 0;
    std::uint32_t bitrate_kbps = 0;
    bool system_audio = false;
};

struct Screen {
    Uuid channel_id;
};

struct StopScreen {
    Uuid channel_id;
};

struct PublishVideo {
    Uuid channel_id;
    std::filesystem::path file;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t fps = 0;
    std::uint32_t bitrate_kbps = 0;
    bool system_audio = false;
};

struct ViewVideo {
    Uuid channel_id;
    std::filesystem::path output;
    std::uint64_t max_seconds = 0;
};

struct ShareDesktop {
    Uuid channel_id;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t fps = 0;
    std::uint32_t bitrate_kbps = 0;
    bool system_audio = false;
};

struct WatchScreen {
    Uuid channel_id;
};

struct P2pShareDesktop {
    SocketAddress peer;
    Uuid request_id;
    std::string viewer_public_key;
    SocketAddress bind;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t fps = 0;
    std::uint32_t bitrate_kbps = 0;
    bool system_audio = false;
    std::uint64_t handshake_timeout_seconds = 0;
};

struct P2pWatchScreen {
    Uuid request_id;
    std::string host_public_key;
    SocketAddress bind;
    std::uint64_t timeout_seconds = 0;
};

// --- remote access, direct messages and signals ---

struct RequestControl {
    Uuid server_id;
    std::string public_key;
    bool keyboard = false;
    bool mouse = false;
    bool gamepad = false;
};

struct ControlRequests {
    Uuid server_id;
};

struct WatchControl {
    Uuid server_id;
};

struct RespondControl {
    Uuid request_id;
    bool accept = false;
    bool reject = false;
    bool keyboard = false;
    bool mouse = false;
    bool gamepad = false;
};

struct EndControl {
    Uuid request_id;
};

struct UpdateControl {
    Uuid request_id;
    bool keyboard = false;
    bool mouse = false;
    bool gamepad = false;
};

struct StopAllControl {
    Uuid server_id;
};

struct Dms {};

struct StartDm {
    std::string public_key;
};

struct UploadDmMedia {
    Uuid conversation_id;
    std::filesystem::path file;
};

struct SendDm {
    Uuid conversation_id;
    std::string message;
    std::optional<Uuid> attachment_id;
};

struct DmMessages {
    Uuid conversation_id;
    std::uint8_t limit = 0;
    std::optional<Uuid> before;
};

struct WatchDm {
    Uuid conversation_id;
    std::optional<Uuid> after;
};

struct MarkDmRead {
    Uuid conversation_id;
};

struct SendSignal {
    Uuid server_id;
    std::string public_key;
    std::string kind;
    std::string payload;
};

struct Signals {
    Uuid server_id;
};

struct WatchSignals {
    Uuid server_id;
};

struct AckSignal {
    Uuid signal_id;
};

}  // namespace kestrion::cmd

namespace kestrion::cli {

using Command = std::variant<
    // 0-9
    cmd::Gui, cmd::Status, cmd::Identity, cmd::GatherCandidates, cmd::P2pToken, cmd::P2pListen, cmd::P2pCheck,
    cmd::ControlSend, cmd::ControlStream, cmd::ControlReceive,
    // 10-33
    cmd::Servers, cmd::CreateServer, cmd::Join, cmd::Channels, cmd::CreateChannel, cmd::RenameServer,
    cmd::RemoveServer, cmd::SetDisplayName, cmd::CreateInvite, cmd::Invites, cmd::RevokeInvite, cmd::Members,
    cmd::Heartbeat, cmd::SetRole, cmd::Kick, cmd::Ban, cmd::Unban, cmd::DeleteChannel, cmd::UploadMedia, cmd::Send,
    cmd::Messages, cmd::Watch, cmd::MarkRead, cmd::JoinVoice,
    // 34-45
    cmd::VoiceCall, cmd::VoiceParticipants, cmd::LeaveVoice, cmd::StartScreen, cmd::Screen, cmd::StopScreen,
    cmd::PublishVideo, cmd::ViewVideo, cmd::ShareDesktop, cmd::WatchScreen, cmd::P2pShareDesktop,
    cmd::P2pWatchScreen,
    // 46-63
    cmd::RequestControl, cmd::ControlRequests, cmd::WatchControl, cmd::RespondControl, cmd::EndControl,
    cmd::UpdateControl, cmd::StopAllControl, cmd::Dms, cmd::StartDm, cmd::UploadDmMedia, cmd::SendDm,
    cmd::DmMessages, cmd::WatchDm, cmd::MarkDmRead, cmd::SendSignal, cmd::Signals, cmd::WatchSignals,
    cmd::AckSignal>;

static_assert(std::variant_size_v<Command> == 64);

}  // namespace kestrion::cli
