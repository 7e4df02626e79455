/*
 * Holds the result of parsing a subcommand as plain data, with the type of the active Command
 * alternative saying which subcommand was given. Define<Alternative> creates an empty alternative
 * and fills its fields through member pointers, so renaming or retyping a field also affects the
 * argument's definition. The zero initialisers are placeholders: for a plain field added as a
 * positional or option, Define demands a default or the required setting. Defaulted equality on
 * each struct is what makes whole Command values comparable.
 */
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

struct Gui {
    // With no fields, two values are equal whenever the alternative is the same.
    bool operator==(const Gui&) const = default;
};
struct Status {
    bool operator==(const Status&) const = default;
};
struct Identity {
    bool operator==(const Identity&) const = default;
};

struct GatherCandidates {
    // Text, unlike the SocketAddress fields, so it can hold a host name that still has to be
    // resolved.
    std::string stun_server;
    bool operator==(const GatherCandidates&) const = default;
};

struct P2pToken {
    bool operator==(const P2pToken&) const = default;
};

struct P2pListen {
    SocketAddress bind;
    std::string session_token;
    // Zero only until the definition's value is read; it does not by itself stand for "no
    // timeout".
    std::uint64_t timeout_seconds = 0;
    bool operator==(const P2pListen&) const = default;
};

struct P2pCheck {
    SocketAddress peer;
    SocketAddress bind;
    std::string session_token;
    std::uint64_t timeout_seconds = 0;
    bool operator==(const P2pCheck&) const = default;
};

struct ControlSend {
    SocketAddress peer;
    Uuid request_id;
    std::string recipient_public_key;
    // A list makes the argument repeatable: each occurrence is appended, so the events keep their
    // command-line order.
    std::vector<std::string> event;
    SocketAddress bind;
    std::uint64_t handshake_timeout_seconds = 0;
    bool operator==(const ControlSend&) const = default;
};

// The fields of ControlSend without the event list, so no events come from the command line here.
struct ControlStream {
    SocketAddress peer;
    Uuid request_id;
    std::string recipient_public_key;
    SocketAddress bind;
    std::uint64_t handshake_timeout_seconds = 0;
    bool operator==(const ControlStream&) const = default;
};

struct ControlReceive {
    SocketAddress bind;
    Uuid request_id;
    std::string sender_public_key;
    // Flags can only be switched on: one that is not given stays false, and all three may be false
    // after parsing.
    bool keyboard = false;
    bool mouse = false;
    bool gamepad = false;
    std::uint64_t timeout_seconds = 0;
    bool inject = false;
    // Enumerations name their starting value, so it does not hang on which enumerator happens to
    // be zero.
    KeyboardAccess keyboard_policy = KeyboardAccess::Safe;
    bool allow_enter = false;
    // Stays empty when the argument is not given; a list is not covered by Define's check for a
    // missing default.
    std::vector<std::string> allowed_key;
    EmergencyHotkey emergency_hotkey = EmergencyHotkey::CtrlAltShiftPause;
    bool operator==(const ControlReceive&) const = default;
};

// --- servers, channels, members, invites and channel messages ---

struct Servers {
    bool operator==(const Servers&) const = default;
};

struct CreateServer {
    std::string name;
    std::string display_name;
    bool operator==(const CreateServer&) const = default;
};

struct Join {
    // Codes of this kind may begin with "-", which is what the code_text setting of a positional
    // is for.
    std::string invite;
    std::string display_name;
    bool operator==(const Join&) const = default;
};

struct Channels {
    // Has no initialiser, but make_empty builds the struct with empty braces, which
    // value-initialises it.
    Uuid server_id;
    bool operator==(const Channels&) const = default;
};

struct CreateChannel {
    Uuid server_id;
    std::string name;
    // A string rather than an enumeration, so the type does not limit the value to known kinds;
    // code that uses it must expect others.
    std::string kind;
    bool operator==(const CreateChannel&) const = default;
};

struct RenameServer {
    Uuid server_id;
    std::string name;
    bool operator==(const RenameServer&) const = default;
};

struct RemoveServer {
    Uuid server_id;
    bool operator==(const RemoveServer&) const = default;
};

struct SetDisplayName {
    Uuid server_id;
    std::string display_name;
    bool operator==(const SetDisplayName&) const = default;
};

struct CreateInvite {
    Uuid server_id;
    // Sixteen bits allow up to 65535 hours, about 2730 days; any tighter limit has to be enforced
    // elsewhere.
    std::uint16_t hours = 0;
    bool operator==(const CreateInvite&) const = default;
};

struct Invites {
    Uuid server_id;
    bool operator==(const Invites&) const = default;
};

struct RevokeInvite {
    Uuid server_id;
    // Text, unlike the Uuid ids around it, so the two cannot be swapped without a conversion.
    std::string invite_id;
    bool operator==(const RevokeInvite&) const = default;
};

struct Members {
    Uuid server_id;
    bool operator==(const Members&) const = default;
};

struct Heartbeat {
    Uuid server_id;
    bool operator==(const Heartbeat&) const = default;
};

struct SetRole {
    Uuid server_id;
    std::string public_key;
    std::string role;
    bool operator==(const SetRole&) const = default;
};

// Kick, Ban and Unban have the same fields and differ only by type. They cannot become aliases of
// one struct, because std::get<Alternative> needs each type to occur exactly once in Command.
struct Kick {
    Uuid server_id;
    std::string public_key;
    bool operator==(const Kick&) const = default;
};

struct Ban {
    Uuid server_id;
    std::string public_key;
    bool operator==(const Ban&) const = default;
};

struct Unban {
    Uuid server_id;
    std::string public_key;
    bool operator==(const Unban&) const = default;
};

struct DeleteChannel {
    Uuid channel_id;
    bool operator==(const DeleteChannel&) const = default;
};

struct UploadMedia {
    Uuid channel_id;
    std::filesystem::path file;
    bool operator==(const UploadMedia&) const = default;
};

struct Send {
    Uuid channel_id;
    std::string message;
    // Optional, so "no attachment" differs from an all-zero id. Define assigns it only after the
    // text was read without error, so a failed read leaves it empty.
    std::optional<Uuid> attachment_id;
    bool operator==(const Send&) const = default;
};

struct Messages {
    Uuid channel_id;
    // Eight bits cap a request at 255 messages.
    std::uint8_t limit = 0;
    std::optional<Uuid> before;
    bool operator==(const Messages&) const = default;
};

struct Watch {
    Uuid channel_id;
    // Empty when not given; choosing the starting point is then left to the code that runs the
    // command.
    std::optional<Uuid> after;
    bool operator==(const Watch&) const = default;
};

struct MarkRead {
    Uuid channel_id;
    bool operator==(const MarkRead&) const = default;
};

struct JoinVoice {
    Uuid channel_id;
    bool operator==(const JoinVoice&) const = default;
};

// --- voice, screen sharing and video ---

struct VoiceCall {
    Uuid server_id;
    Uuid channel_id;
    std::string microphone;
    std::string output;
    // Signed, so the definition needs negative_numbers() for a value such as -45 to be accepted as
    // the next token.
    std::int32_t activation_threshold = 0;
    // Starts as true, unlike the other switches here. Define::flag can only store true, so turning
    // this off takes an argument that reads a value.
    bool noise_suppression = true;
    // Both paths are optional, which keeps "not given" apart from an empty path.
    std::optional<std::filesystem::path> control_file;
    std::optional<std::filesystem::path> status_file;
    bool operator==(const VoiceCall&) const = default;
};

struct VoiceParticipants {
    Uuid channel_id;
    bool operator==(const VoiceParticipants&) const = default;
};

struct LeaveVoice {
    Uuid channel_id;
    bool operator==(const LeaveVoice&) const = default;
};

struct StartScreen {
    Uuid channel_id;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t fps = 0;
    // Thirty-two bits, because sixteen would end at 65535 kbps, about 65 Mbit/s.
    std::uint32_t bitrate_kbps = 0;
    bool system_audio = false;
    bool operator==(const StartScreen&) const = default;
};

struct Screen {
    Uuid channel_id;
    bool operator==(const Screen&) const = default;
};

struct StopScreen {
    Uuid channel_id;
    bool operator==(const StopScreen&) const = default;
};

// The fields of StartScreen plus the file; a change to the shared video settings has to be
// repeated in each struct that carries them.
struct PublishVideo {
    Uuid channel_id;
    std::filesystem::path file;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t fps = 0;
    std::uint32_t bitrate_kbps = 0;
    bool system_audio = false;
    bool operator==(const PublishVideo&) const = default;
};

struct ViewVideo {
    Uuid channel_id;
    std::filesystem::path output;
    std::uint64_t max_seconds = 0;
    bool operator==(const ViewVideo&) const = default;
};

// Field for field the same as StartScreen, yet a type of its own, since the type selects the
// subcommand.
struct ShareDesktop {
    Uuid channel_id;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t fps = 0;
    std::uint32_t bitrate_kbps = 0;
    bool system_audio = false;
    bool operator==(const ShareDesktop&) const = default;
};

struct WatchScreen {
    Uuid channel_id;
    bool operator==(const WatchScreen&) const = default;
};

// Names its partner by address, request and key, where ShareDesktop has only a channel id.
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
    bool operator==(const P2pShareDesktop&) const = default;
};

// Has a `bind` address but no peer address; the other side is identified by its key and the
// request id.
struct P2pWatchScreen {
    Uuid request_id;
    std::string host_public_key;
    SocketAddress bind;
    std::uint64_t timeout_seconds = 0;
    bool operator==(const P2pWatchScreen&) const = default;
};

// --- remote access, direct messages and signals ---

struct RequestControl {
    Uuid server_id;
    std::string public_key;
    bool keyboard = false;
    bool mouse = false;
    bool gamepad = false;
    bool operator==(const RequestControl&) const = default;
};

struct ControlRequests {
    Uuid server_id;
    bool operator==(const ControlRequests&) const = default;
};

struct WatchControl {
    Uuid server_id;
    bool operator==(const WatchControl&) const = default;
};

struct RespondControl {
    Uuid request_id;
    // Two separate flags, so the type permits both and neither. Ruling out the pair takes
    // conflicts_with() in the definition, and ruling out neither takes a check of its own.
    bool accept = false;
    bool reject = false;
    bool keyboard = false;
    bool mouse = false;
    bool gamepad = false;
    bool operator==(const RespondControl&) const = default;
};

struct EndControl {
    Uuid request_id;
    bool operator==(const EndControl&) const = default;
};

struct UpdateControl {
    Uuid request_id;
    // False covers both "not given" and "off", so a command with only `mouse` set cannot say that
    // the keyboard is to stay as it was.
    bool keyboard = false;
    bool mouse = false;
    bool gamepad = false;
    bool operator==(const UpdateControl&) const = default;
};

struct StopAllControl {
    Uuid server_id;
    bool operator==(const StopAllControl&) const = default;
};

struct Dms {
    bool operator==(const Dms&) const = default;
};

struct StartDm {
    // Kept as text, so its form is not guaranteed by the type; a key is decoded where it is used.
    std::string public_key;
    bool operator==(const StartDm&) const = default;
};

struct UploadDmMedia {
    Uuid conversation_id;
    std::filesystem::path file;
    bool operator==(const UploadDmMedia&) const = default;
};

struct SendDm {
    Uuid conversation_id;
    std::string message;
    // Works as in Send: empty means that no attachment was named.
    std::optional<Uuid> attachment_id;
    bool operator==(const SendDm&) const = default;
};

struct DmMessages {
    Uuid conversation_id;
    std::uint8_t limit = 0;
    std::optional<Uuid> before;
    bool operator==(const DmMessages&) const = default;
};

struct WatchDm {
    Uuid conversation_id;
    std::optional<Uuid> after;
    bool operator==(const WatchDm&) const = default;
};

struct MarkDmRead {
    Uuid conversation_id;
    bool operator==(const MarkDmRead&) const = default;
};

struct SendSignal {
    Uuid server_id;
    std::string public_key;
    std::string kind;
    // Carried as an opaque string; nothing in this struct ties its form to `kind`.
    std::string payload;
    bool operator==(const SendSignal&) const = default;
};

struct Signals {
    Uuid server_id;
    bool operator==(const Signals&) const = default;
};

struct WatchSignals {
    Uuid server_id;
    bool operator==(const WatchSignals&) const = default;
};

struct AckSignal {
    Uuid signal_id;
    bool operator==(const AckSignal&) const = default;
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

// The four groups above hold 10, 24, 12 and 18 alternatives. A struct added or dropped without
// updating the number stops the build, but a changed order goes unnoticed here.
static_assert(std::variant_size_v<Command> == 64);

}  // namespace kestrion::cli
