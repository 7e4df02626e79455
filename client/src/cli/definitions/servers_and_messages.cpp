/*
 * Describes the subcommands for servers, channels, invites, members and channel messages. Most
 * entries bind their positionals one by one; commands with a single id go through one_positional,
 * and the three that act on a member through member_action. The order of the positional calls is
 * the order in which the user types the values, so swapping two of them changes the command line
 * without a compile error.
 */
#include "cli/definitions/definitions.hpp"

namespace kestrion::cli::definitions {
namespace {

// Works for any command struct that has both a server_id and a public_key field; one without them
// fails to compile. The type has to be written out, as in member_action<Kick>, because the name
// parameter gives nothing to deduce it from. set-role is spelled out below since it also takes a
// role.
template <typename Alternative>
SubcommandDefinition member_action(std::string_view name) {
    // The chain starts from a temporary, so the result must be returned by value; a reference to
    // it would dangle.
    return Define<Alternative>(name)
        .positional("server_id", &Alternative::server_id)
        .positional("public_key", &Alternative::public_key).code_text();
}

}  // namespace

// Twenty-four entries for positions 10 to 33. join-voice closes this run at 33, and the other
// voice subcommands begin the next one at 34.
std::vector<SubcommandDefinition> servers_and_messages() {
    using namespace cmd;
    // create-server and join both require a display_name option, whereas set-display-name takes it
    // as its second positional. messages pages back through history with before, 50 at a time by
    // default; watch runs forwards from after.
    return {
        Define<Servers>("servers"),
        Define<CreateServer>("create-server")
            .positional("name", &CreateServer::name)
            .option("display_name", &CreateServer::display_name).required(),
        Define<Join>("join")
            .positional("invite", &Join::invite).code_text()
            .option("display_name", &Join::display_name).required(),
        one_positional("channels", "server_id", &Channels::server_id),
        Define<CreateChannel>("create-channel")
            .positional("server_id", &CreateChannel::server_id)
            .positional("name", &CreateChannel::name)
            .option("kind", &CreateChannel::kind).default_value("text"),
        Define<RenameServer>("rename-server")
            .positional("server_id", &RenameServer::server_id)
            .positional("name", &RenameServer::name),
        one_positional("remove-server", "server_id", &RemoveServer::server_id,
                       "Leave a server. Owners permanently delete it for every member"),
        Define<SetDisplayName>("set-display-name")
            .positional("server_id", &SetDisplayName::server_id)
            .positional("display_name", &SetDisplayName::display_name),
        Define<CreateInvite>("create-invite")
            .positional("server_id", &CreateInvite::server_id)
            .option("hours", &CreateInvite::hours).default_value("48"),
        one_positional("invites", "server_id", &Invites::server_id),
        Define<RevokeInvite>("revoke-invite")
            .positional("server_id", &RevokeInvite::server_id)
            .positional("invite_id", &RevokeInvite::invite_id),
        one_positional("members", "server_id", &Members::server_id),
        one_positional("heartbeat", "server_id", &Heartbeat::server_id),
        Define<SetRole>("set-role")
            .positional("server_id", &SetRole::server_id)
            .positional("public_key", &SetRole::public_key).code_text()
            .positional("role", &SetRole::role),
        member_action<Kick>("kick"),
        member_action<Ban>("ban"),
        member_action<Unban>("unban"),
        one_positional("delete-channel", "channel_id", &DeleteChannel::channel_id),
        Define<UploadMedia>("upload-media")
            .positional("channel_id", &UploadMedia::channel_id)
            .positional("file", &UploadMedia::file),
        Define<Send>("send")
            .positional("channel_id", &Send::channel_id)
            .positional("message", &Send::message)
            .option("attachment_id", &Send::attachment_id),
        Define<Messages>("messages")
            .positional("channel_id", &Messages::channel_id)
            .option("limit", &Messages::limit).default_value("50")
            .option("before", &Messages::before).help("Load messages older than this message ID"),
        Define<Watch>("watch", "Wait for and print new channel messages as newline-delimited JSON")
            .positional("channel_id", &Watch::channel_id)
            .option("after", &Watch::after).help("Resume after this message without replaying recent history"),
        one_positional("mark-read", "channel_id", &MarkRead::channel_id),
        one_positional("join-voice", "channel_id", &JoinVoice::channel_id),
    };
}

}  // namespace kestrion::cli::definitions
