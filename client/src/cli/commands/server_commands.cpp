/*
 * Maps the server-side subcommands onto API calls, one handler per command type. A handler builds
 * a request body where one is needed, awaits the endpoint with the context's HTTP client, identity
 * and base URL, then prints. Calls that return a reply go through print_reply, the others through
 * print_confirmation with a fixed word. The handlers share no state beyond the context, so
 * commands are linked only by the ids and keys the user passes from one to the next. An exception
 * from a call skips the printing.
 */
#include "cli/commands/server_commands.hpp"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/message_endpoints.hpp"
#include "api/public_key.hpp"
#include "api/remote_access_endpoints.hpp"
#include "api/server_endpoints.hpp"
#include "api/upload.hpp"
#include "api/voice_endpoints.hpp"
#include "cli/print_document.hpp"
#include "protocol/core/error.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::cli {
namespace {

using boost::asio::awaitable;

// Request bodies are named locals before they go into a call that is awaited: g++ 12 destroys an
// aggregate temporary twice when it is built inside a co_await expression and passed by value.

template <typename Reply>
void print_reply(const Reply& reply) {
    // A reply type must be accepted by json::to_json_value before a new handler can print it this
    // way.
    print_document(json::to_json_value(reply));
}

// The result of a request without a reply body: {"<word>": true}.
void print_confirmation(std::string_view word) {
    // Callers get here only after their awaited request has returned, so a request that throws
    // leaves no confirmation in the output. The word becomes a key of the printed document, so
    // changing one changes what scripts have to look for.
    nlohmann::json document = nlohmann::json::object();
    document[std::string(word)] = true;
    print_document(document);
}

// The whole value, case-sensitive and untrimmed: "Voice" or "voice " is a mistake to report, not to guess at.
protocol::ChannelKind channel_kind(std::string_view word) {
    if (word == "text") return protocol::ChannelKind::text;
    if (word == "voice") return protocol::ChannelKind::voice;
    // An empty word ends up here too, as there is no default kind.
    throw Error("kind must be text or voice");
}

protocol::ControlPermissions permissions(bool keyboard, bool mouse, bool gamepad) {
    // The initialisers tie each flag to its field by name, but the parameters are three bools in a
    // row, so callers must keep the order keyboard, mouse, gamepad.
    return {.keyboard = keyboard, .mouse = mouse, .gamepad = gamepad};
}

}  // namespace

// ---- servers, channels, invites and members ----

awaitable<void> handle(RunContext& context, const cmd::Servers&) {
    print_reply(co_await api::list_servers(context.http, context.identity, context.base_url));
}

awaitable<void> handle(RunContext& context, const cmd::CreateServer& command) {
    protocol::CreateServer body{.name = command.name, .display_name = command.display_name};
    print_reply(co_await api::create_server(context.http, context.identity, context.base_url, std::move(body)));
}

awaitable<void> handle(RunContext& context, const cmd::Join& command) {
    // The invite argument passes through api::invite_code first, so the body carries that
    // function's result and not the raw text.
    protocol::JoinServer body{.invite = api::invite_code(command.invite), .display_name = command.display_name};
    print_reply(co_await api::join_server(context.http, context.identity, context.base_url, std::move(body)));
}

awaitable<void> handle(RunContext& context, const cmd::Channels& command) {
    print_reply(co_await api::list_channels(context.http, context.identity, context.base_url, command.server_id));
}

awaitable<void> handle(RunContext& context, const cmd::CreateChannel& command) {
    // channel_kind throws while the body is being built, so with a kind such as "Voice"
    // create_channel is never called.
    protocol::CreateChannel body{.name = command.name, .kind = channel_kind(command.kind)};
    print_reply(co_await api::create_channel(context.http, context.identity, context.base_url, command.server_id,
                                             std::move(body)));
}

awaitable<void> handle(RunContext& context, const cmd::RenameServer& command) {
    protocol::RenameServer body{.name = command.name};
    co_await api::rename_server(context.http, context.identity, context.base_url, command.server_id, std::move(body));
    // The confirmation does not repeat the new name; it only says that the request returned
    // without throwing.
    print_confirmation("renamed");
}

awaitable<void> handle(RunContext& context, const cmd::RemoveServer& command) {
    co_await api::remove_server(context.http, context.identity, context.base_url, command.server_id);
    print_confirmation("removed");
}

awaitable<void> handle(RunContext& context, const cmd::SetDisplayName& command) {
    // The display name is set per server: the call carries a server id, and CreateServer and Join
    // each take a name of their own.
    protocol::UpdateProfile body{.display_name = command.display_name};
    co_await api::update_profile(context.http, context.identity, context.base_url, command.server_id,
                                 std::move(body));
    print_confirmation("updated");
}

awaitable<void> handle(RunContext& context, const cmd::CreateInvite& command) {
    // The number is passed on in hours without conversion, so 24 goes into the body as 24.
    protocol::CreateInvite body{.expires_in_hours = command.hours};
    print_reply(co_await api::create_invite(context.http, context.identity, context.base_url, command.server_id,
                                            body));
}

awaitable<void> handle(RunContext& context, const cmd::Invites& command) {
    print_reply(co_await api::list_invites(context.http, context.identity, context.base_url, command.server_id));
}

awaitable<void> handle(RunContext& context, const cmd::RevokeInvite& command) {
    // Revoking takes the invite's id together with its server, not the invite text that Join
    // accepts.
    co_await api::revoke_invite(context.http, context.identity, context.base_url, command.server_id,
                                command.invite_id);
    print_confirmation("revoked");
}

awaitable<void> handle(RunContext& context, const cmd::Members& command) {
    print_reply(co_await api::list_members(context.http, context.identity, context.base_url, command.server_id));
}

awaitable<void> handle(RunContext& context, const cmd::Heartbeat& command) {
    // Reports presence with a single call and prints the reply. There is no loop in this handler,
    // so staying present over time means running the command again.
    print_reply(co_await api::report_presence(context.http, context.identity, context.base_url, command.server_id));
}

awaitable<void> handle(RunContext& context, const cmd::SetRole& command) {
    // The role goes into the body as the command holds it. Unlike the channel kind, it is not
    // mapped or checked against known words here.
    protocol::SetMemberRole body{.role = command.role};
    co_await api::set_member_role(context.http, context.identity, context.base_url, command.server_id,
                                  command.public_key, std::move(body));
    print_confirmation("updated");
}

awaitable<void> handle(RunContext& context, const cmd::Kick& command) {
    // The member is named by server id and public key. This handler passes the key on without
    // parsing it, unlike the remote-control commands, which call api::parse_public_key first.
    co_await api::kick_member(context.http, context.identity, context.base_url, command.server_id,
                              command.public_key);
    print_confirmation("kicked");
}

awaitable<void> handle(RunContext& context, const cmd::Ban& command) {
    // Takes the same server and key pair as Unban, so the arguments of one command fit the other.
    co_await api::ban_member(context.http, context.identity, context.base_url, command.server_id, command.public_key);
    print_confirmation("banned");
}

awaitable<void> handle(RunContext& context, const cmd::Unban& command) {
    co_await api::unban_member(context.http, context.identity, context.base_url, command.server_id,
                               command.public_key);
    print_confirmation("unbanned");
}

// ---- channels and their messages ----

awaitable<void> handle(RunContext& context, const cmd::DeleteChannel& command) {
    // The channel id is enough from here on: the message, voice and screen handlers below take no
    // server id. It returns with the remote-access requests.
    co_await api::delete_channel(context.http, context.identity, context.base_url, command.channel_id);
    print_confirmation("deleted");
}

awaitable<void> handle(RunContext& context, const cmd::UploadMedia& command) {
    // Uploading and sending are separate steps. Send takes an attachment id and not a file, so a
    // file has to be uploaded before a message can refer to it.
    print_reply(
        co_await api::upload_media(context.http, context.identity, context.base_url, command.channel_id, command.file));
}

awaitable<void> handle(RunContext& context, const cmd::Send& command) {
    // SendDm builds the same body type, so a change to the fields of SendMessage touches both
    // handlers.
    protocol::SendMessage body{.content = command.message, .attachment_id = command.attachment_id};
    print_reply(co_await api::send_message(context.http, context.identity, context.base_url, command.channel_id,
                                           std::move(body)));
}

awaitable<void> handle(RunContext& context, const cmd::Messages& command) {
    // One run fetches one page. With a limit of 50 the handler asks once with that limit and does
    // not go on to further pages; to continue, the command is run again with another before value.
    const api::message_query::Page page{.limit = command.limit, .before = command.before};
    print_reply(
        co_await api::channel_messages(context.http, context.identity, context.base_url, command.channel_id, page));
}

awaitable<void> handle(RunContext& context, const cmd::MarkRead& command) {
    // No message id goes along, so the call concerns the channel as a whole and not a position in
    // it.
    co_await api::mark_channel_read(context.http, context.identity, context.base_url, command.channel_id);
    print_confirmation("read");
}

// ---- voice membership and screen shares ----

awaitable<void> handle(RunContext& context, const cmd::JoinVoice& command) {
    // The handler ends once the reply is printed and does not leave the channel on its way out;
    // that takes a separate LeaveVoice.
    print_reply(co_await api::join_voice(context.http, context.identity, context.base_url, command.channel_id));
}

awaitable<void> handle(RunContext& context, const cmd::VoiceParticipants& command) {
    print_reply(
        co_await api::voice_participants(context.http, context.identity, context.base_url, command.channel_id));
}

awaitable<void> handle(RunContext& context, const cmd::LeaveVoice& command) {
    co_await api::leave_voice(context.http, context.identity, context.base_url, command.channel_id);
    print_confirmation("left");
}

awaitable<void> handle(RunContext& context, const cmd::StartScreen& command) {
    // This handler makes one request with the settings and ends, without calling the share code
    // that ShareDesktop and PublishVideo use. Naming the nested fields keeps width and height from
    // being swapped unnoticed.
    protocol::StartScreenShare body{.settings = {.width = command.width,
                                                 .height = command.height,
                                                 .fps = command.fps,
                                                 .bitrate_kbps = command.bitrate_kbps,
                                                 .system_audio = command.system_audio}};
    print_reply(co_await api::start_screen_share(context.http, context.identity, context.base_url,
                                                 command.channel_id, body));
}

awaitable<void> handle(RunContext& context, const cmd::Screen& command) {
    // The viewing commands await the same endpoint as a precondition and drop its reply; here the
    // reply is the output.
    print_reply(co_await api::screen_share(context.http, context.identity, context.base_url, command.channel_id));
}

awaitable<void> handle(RunContext& context, const cmd::StopScreen& command) {
    co_await api::stop_screen_share(context.http, context.identity, context.base_url, command.channel_id);
    print_confirmation("stopped");
}

// ---- remote-access requests ----

awaitable<void> handle(RunContext& context, const cmd::RequestControl& command) {
    // The recipient is the side that would be controlled or watched: the peer-to-peer screen
    // commands later compare the host's key with recipient_key and the viewer's with
    // requester_key. Mixing up the roles here makes that check refuse.
    protocol::CreateRemoteAccessRequest body{
        .recipient_key = command.public_key,
        .permissions = permissions(command.keyboard, command.mouse, command.gamepad)};
    print_reply(co_await api::request_remote_access(context.http, context.identity, context.base_url,
                                                    command.server_id, std::move(body)));
}

awaitable<void> handle(RunContext& context, const cmd::ControlRequests& command) {
    print_reply(co_await api::remote_access_requests(context.http, context.identity, context.base_url,
                                                     command.server_id, api::Listing::plain));
}

awaitable<void> handle(RunContext& context, const cmd::RespondControl& command) {
    // The parser refuses both flags together; neither is a choice that only the user can make.
    if (command.accept == command.reject) throw Error("choose exactly one of --accept or --reject");
    // Exactly one flag is set at this point, so accept alone carries the answer: --reject arrives
    // as accepted = false. The permission flags are sent in both cases.
    protocol::RespondRemoteAccessRequest body{
        .accepted = command.accept, .permissions = permissions(command.keyboard, command.mouse, command.gamepad)};
    print_reply(co_await api::respond_remote_access(context.http, context.identity, context.base_url,
                                                    command.request_id, body));
}

awaitable<void> handle(RunContext& context, const cmd::EndControl& command) {
    // Ends the one request named by its id; StopAllControl takes a server id instead.
    co_await api::end_remote_access(context.http, context.identity, context.base_url, command.request_id);
    print_confirmation("ended");
}

awaitable<void> handle(RunContext& context, const cmd::UpdateControl& command) {
    // The body holds the full set of three flags and not just the changed ones. To add the mouse
    // to a request that already has the keyboard, both must be set, or keyboard goes out as false.
    protocol::UpdateRemoteAccessPermissions body{
        .permissions = permissions(command.keyboard, command.mouse, command.gamepad)};
    print_reply(co_await api::update_remote_access_permissions(context.http, context.identity, context.base_url,
                                                               command.request_id, body));
}

awaitable<void> handle(RunContext& context, const cmd::StopAllControl& command) {
    // One call with the server id does the work, with no listing and no loop over requests here.
    // The word differs from EndControl's "ended", so the two outputs can be told apart.
    co_await api::stop_all_remote_access(context.http, context.identity, context.base_url, command.server_id);
    print_confirmation("ended_all");
}

// ---- direct messages and the signal mailbox ----

awaitable<void> handle(RunContext& context, const cmd::Dms&) {
    print_reply(co_await api::list_dms(context.http, context.identity, context.base_url));
}

awaitable<void> handle(RunContext& context, const cmd::StartDm& command) {
    // A conversation is started with a person's public key. Uploading, sending, reading and
    // marking as read take a conversation id instead, so this or Dms comes first.
    protocol::StartDm body{.recipient_key = command.public_key};
    print_reply(co_await api::start_dm(context.http, context.identity, context.base_url, std::move(body)));
}

awaitable<void> handle(RunContext& context, const cmd::UploadDmMedia& command) {
    // The direct-message counterpart of UploadMedia, addressed by conversation instead of channel;
    // SendDm likewise expects an attachment id and not a file.
    print_reply(co_await api::upload_dm_media(context.http, context.identity, context.base_url,
                                              command.conversation_id, command.file));
}

awaitable<void> handle(RunContext& context, const cmd::SendDm& command) {
    protocol::SendMessage body{.content = command.message, .attachment_id = command.attachment_id};
    print_reply(co_await api::send_dm(context.http, context.identity, context.base_url, command.conversation_id,
                                      std::move(body)));
}

awaitable<void> handle(RunContext& context, const cmd::DmMessages& command) {
    // Uses the same page type as the channel's Messages, so limit and before are passed in the
    // same way, one page per run.
    const api::message_query::Page page{.limit = command.limit, .before = command.before};
    print_reply(
        co_await api::dm_messages(context.http, context.identity, context.base_url, command.conversation_id, page));
}

awaitable<void> handle(RunContext& context, const cmd::MarkDmRead& command) {
    co_await api::mark_dm_read(context.http, context.identity, context.base_url, command.conversation_id);
    // Prints the same word as MarkRead, so the output alone does not show whether a channel or a
    // conversation was marked.
    print_confirmation("read");
}

awaitable<void> handle(RunContext& context, const cmd::AckSignal& command) {
    // Acknowledges a single signal by its id; several signals need one run each.
    co_await api::ack_signal(context.http, context.identity, context.base_url, command.signal_id);
    print_confirmation("acknowledged");
}

}  // namespace kestrion::cli
