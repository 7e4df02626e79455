// The jobs of the Add a server, Members and Server settings windows. A job that changes a list fetches
// the whole list again, and only once its change went through: the first failing request is the job's
// one answer.

#include <nlohmann/json.hpp>

#include "api/endpoint_paths.hpp"
#include "api/public_key.hpp"
#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {
namespace {

using kestrion::api::HttpClient;
using kestrion::api::Method;
namespace paths = kestrion::api::paths;

// How long an invite from the Server settings window stays valid.
constexpr std::uint16_t invite_lifetime_hours = 48;

// Runs inside a job already under way and starts none itself. Whatever the request throws passes
// through to the job, which is how a failed read becomes its answer. The server's id travels with
// the list, so the result says which server it belongs to.
ResultData member_list(const HttpClient& client, const SigningKey& key, const std::string& base_url,
                       const Uuid& server) {
    // Fields not named here keep their defaults; server_members_read relies on that and changes
    // opens_window on the finished value.
    return ResultData::Members{
        Desktop::api<std::vector<protocol::Member>>(client, key, base_url, Method::get, paths::members(server)),
        server};
}

// The channel counterpart of member_list, with the same pass-through of failures. Mind the field
// order: Channels takes the server first and the list second, Members the other way round.
ResultData channel_list(const HttpClient& client, const SigningKey& key, const std::string& base_url,
                        const Uuid& server) {
    return ResultData::Channels{server, Desktop::api<std::vector<protocol::Channel>>(client, key, base_url,
                                                                                     Method::get,
                                                                                     paths::channels(server))};
}

}  // namespace

// Shares Form::add_server with create_server_job; the word in `sent`, "join" or "create", tells
// the two requests apart.
void Desktop::join_server_job(std::string invite, std::string display_name) {
    form_task(Form::add_server, {.sent = "join"}, [invite = std::move(invite), display_name = std::move(display_name)](
                  const HttpClient& client, const SigningKey& key, const std::string& base_url) -> ResultData {
        // The job's captures are const, so display_name is copied into the body here rather than
        // moved. The invite is reduced to its code inside the job, so an exception from that step
        // would end the job, not the caller.
        const protocol::JoinServer body{kestrion::api::invite_code(invite), display_name};
        const auto joined = api<protocol::Joined>(client, key, base_url, Method::post, std::string(paths::join),
                                                  kestrion::api::json(body));
        // made_server is filled from the server's reply, since the id is not known before the join
        // is answered.
        return ResultData::Notice{.text = "Joined server", .made_server = joined.server_id};
    });
}

void Desktop::create_server_job(std::string name, std::string display_name) {
    // The body is built in the capture, so the job owns both strings and needs nothing from the
    // caller once this returns.
    form_task(Form::add_server, {.sent = "create"}, [body = protocol::CreateServer{std::move(name), std::move(display_name)}](
                  const HttpClient& client, const SigningKey& key, const std::string& base_url) -> ResultData {
        const auto created = api<protocol::ServerCreated>(client, key, base_url, Method::post,
                                                          std::string(paths::servers), kestrion::api::json(body));
        return ResultData::Notice{.text = "Server created", .made_server = created.id};
    });
}

// Goes out as a user_task because a direct conversation belongs to no server; the conversation in
// the reply is the whole result, with no list read after it.
void Desktop::start_dm_job(std::string member_key) {
    user_task([body = protocol::StartDm{std::move(member_key)}](const HttpClient& client, const SigningKey& key,
                                                                const std::string& base_url) -> ResultData {
        return ResultData::DmStarted{api<protocol::DmConversation>(client, key, base_url, Method::post,
                                                                   std::string(paths::dms), kestrion::api::json(body))};
    });
}

// Two requests in a row: the change, then the list. If the change throws, the list is never read.
// A failure does not prove the role unchanged, since the second request may be the one that
// failed.
void Desktop::member_role_job(const Uuid& server, std::string member_key, std::string role) {
    // `server` arrives by reference but is captured by value, so the job keeps its own copy of the
    // id.
    server_action_task(server, [server, member_key = std::move(member_key), body = protocol::SetMemberRole{std::move(role)}](
                  const HttpClient& client, const SigningKey& key, const std::string& base_url) {
        api_empty(client, key, base_url, Method::patch, paths::member(server, member_key), kestrion::api::json(body));
        return member_list(client, key, base_url, server);
    });
}

void Desktop::member_kick_job(const Uuid& server, std::string member_key) {
    server_action_task(server, [server, member_key = std::move(member_key)](const HttpClient& client, const SigningKey& key,
                                                           const std::string& base_url) {
        // The same path as a role change; only the method, DELETE instead of PATCH, makes it a
        // removal.
        api_empty(client, key, base_url, Method::delete_, paths::member(server, member_key));
        return member_list(client, key, base_url, server);
    });
}

void Desktop::member_ban_job(const Uuid& server, std::string member_key) {
    server_action_task(server, [server, member_key = std::move(member_key)](const HttpClient& client, const SigningKey& key,
                                                           const std::string& base_url) {
        // Sent without a body: the path alone names the server and the member.
        api_empty(client, key, base_url, Method::post, paths::ban(server, member_key));
        return member_list(client, key, base_url, server);
    });
}

// Leaves opens_window at its default and lets a failure through, unlike server_members_read, which
// does the same read quietly.
void Desktop::server_members_job(const Uuid& server) {
    task([server](const HttpClient& client, const SigningKey& key, const std::string& base_url) {
        return member_list(client, key, base_url, server);
    });
}

void Desktop::server_members_read(const Uuid& server) {
    task([server](const HttpClient& client, const SigningKey& key, const std::string& base_url) -> ResultData {
        // Only the names' tags wait for it: a failed read says nothing, and the next server opened reads again.
        try {
            // std::get throws if the result ever held another alternative, and the catch below
            // would turn that into a silent empty answer too.
            auto listed = std::get<ResultData::Members>(member_list(client, key, base_url, server).value);
            listed.opens_window = false;
            return listed;
        } catch (const std::exception&) {
            // The empty list here stands for a failed read, not for a server without members.
            return ResultData::Members{{}, server, false, false};
        }
    });
}

void Desktop::rename_server_job(const Uuid& server, std::string name) {
    // Built in a statement of its own, before `name` is moved into the body. Inside the call, the
    // order in which arguments are evaluated is unspecified, and `sent` could end up empty.
    FormRequest request{.sent = name, .server = server};
    form_task(Form::server_name, std::move(request), [server, body = protocol::RenameServer{std::move(name)}](
                  const HttpClient& client, const SigningKey& key, const std::string& base_url) -> ResultData {
        api_empty(client, key, base_url, Method::patch, paths::server(server), kestrion::api::json(body));
        return ResultData::Notice{"Server renamed"};
    });
}

// Changes no list shown here, so nothing is read again: the reply itself is handed on, with the
// server it is for.
void Desktop::create_invite_job(const Uuid& server) {
    server_action_task(server, [server](const HttpClient& client, const SigningKey& key, const std::string& base_url) -> ResultData {
        const protocol::CreateInvite body{invite_lifetime_hours};
        return ResultData::InviteCreated{api<protocol::InviteCreated>(client, key, base_url, Method::post,
                                                                      paths::invites(server),
                                                                      kestrion::api::json(body)),
                                         server};
    });
}

void Desktop::create_channel_job(const Uuid& server, std::string name, std::string kind) {
    // Copies `name` before the capture below moves it, as in rename_server_job.
    FormRequest request{.sent = name, .server = server};
    form_task(Form::new_channel, std::move(request),
              [server, name = std::move(name), kind = std::move(kind)](const HttpClient& client, const SigningKey& key,
                                                                       const std::string& base_url) {
        // Built as a plain object, so whatever kind the field holds is what the server judges.
        const nlohmann::json body{{"kind", kind}, {"name", name}};
        // A kind "x" and a name "y" go out as {"kind":"x","name":"y"}. The channel in the reply is
        // dropped; the job answers with the list read next.
        api<protocol::Channel>(client, key, base_url, Method::post, paths::channels(server),
                               kestrion::api::json(body));
        return channel_list(client, key, base_url, server);
    });
}

// Both parameters are Uuids, so swapping them still compiles. The channel's id alone makes the
// path of the DELETE; the server's id is for the task and the list read after it.
void Desktop::delete_channel_job(const Uuid& channel, const Uuid& server) {
    server_action_task(server, [channel, server](const HttpClient& client, const SigningKey& key, const std::string& base_url) {
        api_empty(client, key, base_url, Method::delete_, paths::channel(channel));
        return channel_list(client, key, base_url, server);
    });
}

void Desktop::delete_server_job(const Uuid& server) {
    // Its word outlives the server it was about.
    user_task([server](const HttpClient& client, const SigningKey& key, const std::string& base_url) -> ResultData {
        // Nothing is fetched after this: the server whose lists could be read is gone, so a notice
        // is the whole answer.
        api_empty(client, key, base_url, Method::delete_, paths::server(server));
        return ResultData::Notice{"Server deleted"};
    });
}

}  // namespace kestrion::gui
