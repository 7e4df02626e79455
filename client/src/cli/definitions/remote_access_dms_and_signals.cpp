/*
 * Describes the subcommands for remote-control permission, direct messages and the signal mailbox.
 * They follow a common pattern: commands that list or watch take the id of the server or
 * conversation, and those that act on one existing item, such as a control request or a signal,
 * take that item's own id. The definitions settle only the shape of the arguments; a check on
 * their meaning, such as whether a signal kind exists, is left to the handlers.
 */
#include "cli/definitions/definitions.hpp"

namespace kestrion::cli::definitions {

// Eighteen entries for positions 46 to 63, the last run of the list, so a new one added at the end
// moves no other subcommand.
std::vector<SubcommandDefinition> remote_access_dms_and_signals() {
    using namespace cmd;
    // accept and reject each name the other as a conflict, which states the rule from both sides.
    // one_positional needs no explicit command type because it deduces it from the member pointer:
    // &EndControl::request_id gives EndControl. The kind of send-signal is plain text here, so an
    // unknown word passes this definition and fails later in signal_kind(). For watch-dm, leaving
    // out after means starting behind the newest message, while giving the last printed id resumes
    // without a gap.
    return {
        Define<RequestControl>("request-control")
            .positional("server_id", &RequestControl::server_id)
            .positional("public_key", &RequestControl::public_key).code_text()
            .flag("keyboard", &RequestControl::keyboard)
            .flag("mouse", &RequestControl::mouse)
            .flag("gamepad", &RequestControl::gamepad),
        one_positional("control-requests", "server_id", &ControlRequests::server_id),
        one_positional("watch-control", "server_id", &WatchControl::server_id,
                       "Print active control state, then wait for permission and session changes"),
        Define<RespondControl>("respond-control")
            .positional("request_id", &RespondControl::request_id)
            .flag("accept", &RespondControl::accept).conflicts_with("reject")
            .flag("reject", &RespondControl::reject).conflicts_with("accept")
            .flag("keyboard", &RespondControl::keyboard)
            .flag("mouse", &RespondControl::mouse)
            .flag("gamepad", &RespondControl::gamepad),
        one_positional("end-control", "request_id", &EndControl::request_id),
        Define<UpdateControl>("update-control", "Revoke permissions from an accepted control session")
            .positional("request_id", &UpdateControl::request_id)
            .flag("keyboard", &UpdateControl::keyboard)
            .flag("mouse", &UpdateControl::mouse)
            .flag("gamepad", &UpdateControl::gamepad),
        one_positional("stop-all-control", "server_id", &StopAllControl::server_id,
                       "Emergency stop for every control request targeting this host in a server"),
        Define<Dms>("dms"),
        Define<StartDm>("start-dm").positional("public_key", &StartDm::public_key).code_text(),
        Define<UploadDmMedia>("upload-dm-media")
            .positional("conversation_id", &UploadDmMedia::conversation_id)
            .positional("file", &UploadDmMedia::file),
        Define<SendDm>("send-dm")
            .positional("conversation_id", &SendDm::conversation_id)
            .positional("message", &SendDm::message)
            .option("attachment_id", &SendDm::attachment_id),
        Define<DmMessages>("dm-messages")
            .positional("conversation_id", &DmMessages::conversation_id)
            .option("limit", &DmMessages::limit).default_value("50")
            .option("before", &DmMessages::before).help("Load messages older than this message ID"),
        Define<WatchDm>("watch-dm", "Wait for and print new direct messages as newline-delimited JSON")
            .positional("conversation_id", &WatchDm::conversation_id)
            .option("after", &WatchDm::after).help("Resume after this message without replaying recent history"),
        one_positional("mark-dm-read", "conversation_id", &MarkDmRead::conversation_id),
        Define<SendSignal>("send-signal")
            .positional("server_id", &SendSignal::server_id)
            .positional("public_key", &SendSignal::public_key).code_text()
            .positional("kind", &SendSignal::kind)
            .positional("payload", &SendSignal::payload),
        one_positional("signals", "server_id", &Signals::server_id),
        one_positional("watch-signals", "server_id", &WatchSignals::server_id,
                       "Wait for incoming P2P signalling and acknowledge each delivered item"),
        one_positional("ack-signal", "signal_id", &AckSignal::signal_id),
    };
}

}  // namespace kestrion::cli::definitions
