/*
 * Overload resolution on the command type picks the handler, so each subcommand's argument struct
 * is tied to one coroutine here. The other handlers of this overload set take the HTTP client, the
 * signing identity and the base URL from the context, and their ids and text from the command.
 * Both parameters are references, and a coroutine frame stores the reference and not a copy, so
 * the caller must keep both objects alive until the awaited handler has finished.
 */
#pragma once
// The plain server subcommands: each makes one signed request and prints its reply, or, for a request
// without a reply body, a confirmation object with one past-tense key.

#include <boost/asio/awaitable.hpp>

#include "cli/command.hpp"
#include "cli/dispatch.hpp"

namespace kestrion::cli {

boost::asio::awaitable<void> handle(RunContext& context, const cmd::Servers& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::CreateServer& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Join& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Channels& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::CreateChannel& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::RenameServer& command);
// One command with two outcomes: by its help text a member leaves the server, while an owner
// deletes it for everyone.
boost::asio::awaitable<void> handle(RunContext& context, const cmd::RemoveServer& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::SetDisplayName& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::CreateInvite& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Invites& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::RevokeInvite& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Members& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Heartbeat& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::SetRole& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Kick& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Ban& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Unban& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::DeleteChannel& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::UploadMedia& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Send& command);
// Reads history backwards: limit defaults to 50 and before asks for messages older than an id.
// Following new messages forwards is the job of cmd::Watch and its after cursor.
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Messages& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::MarkRead& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::JoinVoice& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::VoiceParticipants& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::LeaveVoice& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::StartScreen& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Screen& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::StopScreen& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::RequestControl& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::ControlRequests& command);
// The definition makes accept and reject conflict, so a command from the parser does not carry
// both.
boost::asio::awaitable<void> handle(RunContext& context, const cmd::RespondControl& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::EndControl& command);
// By its help text this only takes permissions away from an accepted session; it is not the way to
// grant more.
boost::asio::awaitable<void> handle(RunContext& context, const cmd::UpdateControl& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::StopAllControl& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Dms& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::StartDm& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::UploadDmMedia& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::SendDm& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::DmMessages& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::MarkDmRead& command);
// Counterpart of cmd::Signals, which lists without acknowledging. cmd::WatchSignals needs no such
// call, since it acknowledges each signal itself after printing it.
boost::asio::awaitable<void> handle(RunContext& context, const cmd::AckSignal& command);

}  // namespace kestrion::cli
