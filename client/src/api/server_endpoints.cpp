/*
 * Turns each operation on servers, channels, invites, members and bans into one HTTP call. Every
 * function is a thin coroutine that picks a method, a path and, where there is one, a body, and
 * hands them with the client and key to request or request_empty. The first yields a decoded
 * record or list, the second is awaited for completion only. No state is kept here and no failure
 * is caught, so an exception from those two helpers reaches the awaiting caller as it is.
 */
#include "api/server_endpoints.hpp"

#include "api/endpoint_paths.hpp"
#include "api/request.hpp"

namespace kestrion::api {

// Lifetimes, here and in the functions below: client and key are references, so the coroutine
// frame holds no copy and both must outlive the operation. base_url is taken by value because an
// Asio awaitable does not run its body until it is awaited or spawned, when a caller's temporary
// could already be gone; the frame owns the string and moves it on.
boost::asio::awaitable<std::vector<protocol::ServerSummary>> list_servers(const HttpClient& client,
                                                                          const SigningKey& key,
                                                                          std::string base_url) {
    co_return co_await request<std::vector<protocol::ServerSummary>>(client, key, Method::get, std::move(base_url),
                                                                     std::string(paths::servers));
}

// Shares its path with list_servers, so the method alone separates creating from listing. The body
// is a by-value parameter for the same reason as base_url.
boost::asio::awaitable<protocol::ServerCreated> create_server(const HttpClient& client, const SigningKey& key,
                                                              std::string base_url, protocol::CreateServer body) {
    co_return co_await request<protocol::ServerCreated>(client, key, Method::post, std::move(base_url),
                                                        std::string(paths::servers), json(body));
}

// Takes no server id: the path is fixed, and the invite in the body is what selects the server.
// The body is sent as given, with no clean-up of the invite on the way.
boost::asio::awaitable<protocol::Joined> join_server(const HttpClient& client, const SigningKey& key,
                                                     std::string base_url, protocol::JoinServer body) {
    co_return co_await request<protocol::Joined>(client, key, Method::post, std::move(base_url),
                                                 std::string(paths::join), json(body));
}

// With request_empty there is no record to return, so the caller learns of success only by the
// await finishing without an exception.
boost::asio::awaitable<void> rename_server(const HttpClient& client, const SigningKey& key, std::string base_url,
                                           Uuid server, protocol::RenameServer body) {
    co_await request_empty(client, key, Method::patch, std::move(base_url), paths::server(server), json(body));
}

// Method::delete_ ends in an underscore because delete is a C++ keyword. The server is named by
// the path alone.
boost::asio::awaitable<void> remove_server(const HttpClient& client, const SigningKey& key, std::string base_url,
                                           Uuid server) {
    co_await request_empty(client, key, Method::delete_, std::move(base_url), paths::server(server));
}

// The server id is part of the path, so changing the profile on three servers takes three calls.
boost::asio::awaitable<void> update_profile(const HttpClient& client, const SigningKey& key, std::string base_url,
                                            Uuid server, protocol::UpdateProfile body) {
    co_await request_empty(client, key, Method::patch, std::move(base_url), paths::profile(server), json(body));
}

// Goes through request although it sends no body: the reply is a Presence the caller needs, which
// request_empty would not hand back.
boost::asio::awaitable<protocol::Presence> report_presence(const HttpClient& client, const SigningKey& key,
                                                           std::string base_url, Uuid server) {
    co_return co_await request<protocol::Presence>(client, key, Method::post, std::move(base_url),
                                                   paths::presence(server));
}

boost::asio::awaitable<std::vector<protocol::Channel>> list_channels(const HttpClient& client, const SigningKey& key,
                                                                     std::string base_url, Uuid server) {
    co_return co_await request<std::vector<protocol::Channel>>(client, key, Method::get, std::move(base_url),
                                                               paths::channels(server));
}

// Uses the same path as list_channels, with POST in place of GET, and returns the channel decoded
// from the reply.
boost::asio::awaitable<protocol::Channel> create_channel(const HttpClient& client, const SigningKey& key,
                                                         std::string base_url, Uuid server,
                                                         protocol::CreateChannel body) {
    co_return co_await request<protocol::Channel>(client, key, Method::post, std::move(base_url),
                                                  paths::channels(server), json(body));
}

// Same method, path and reply type as create_channel, but the JSON comes ready made. The compiler
// cannot check its fields as it does for protocol::CreateChannel, so their names and types are the
// caller's responsibility.
boost::asio::awaitable<protocol::Channel> create_channel_with_body(const HttpClient& client, const SigningKey& key,
                                                                   std::string base_url, Uuid server,
                                                                   nlohmann::json body) {
    co_return co_await request<protocol::Channel>(client, key, Method::post, std::move(base_url),
                                                  paths::channels(server), json(body));
}

// Needs only the channel id, since this path does not lie under a server as the one for listing
// and creating does.
boost::asio::awaitable<void> delete_channel(const HttpClient& client, const SigningKey& key, std::string base_url,
                                            Uuid channel) {
    co_await request_empty(client, key, Method::delete_, std::move(base_url), paths::channel(channel));
}

boost::asio::awaitable<std::vector<protocol::InviteSummary>> list_invites(const HttpClient& client,
                                                                          const SigningKey& key, std::string base_url,
                                                                          Uuid server) {
    co_return co_await request<std::vector<protocol::InviteSummary>>(client, key, Method::get, std::move(base_url),
                                                                     paths::invites(server));
}

boost::asio::awaitable<protocol::InviteCreated> create_invite(const HttpClient& client, const SigningKey& key,
                                                              std::string base_url, Uuid server,
                                                              protocol::CreateInvite body) {
    co_return co_await request<protocol::InviteCreated>(client, key, Method::post, std::move(base_url),
                                                        paths::invites(server), json(body));
}

// invite_id is text and not a Uuid, so it must go through paths::invite, which encodes it; joining
// it to the path by hand would let a '/' in it change the route.
boost::asio::awaitable<void> revoke_invite(const HttpClient& client, const SigningKey& key, std::string base_url,
                                           Uuid server, std::string invite_id) {
    co_await request_empty(client, key, Method::delete_, std::move(base_url), paths::invite(server, invite_id));
}

// No limit or cursor is passed, so the result is exactly what one reply holds.
boost::asio::awaitable<std::vector<protocol::Member>> list_members(const HttpClient& client, const SigningKey& key,
                                                                   std::string base_url, Uuid server) {
    co_return co_await request<std::vector<protocol::Member>>(client, key, Method::get, std::move(base_url),
                                                              paths::members(server));
}

// Shares paths::member with kick_member; here PATCH changes the member, there DELETE removes it.
boost::asio::awaitable<void> set_member_role(const HttpClient& client, const SigningKey& key, std::string base_url,
                                             Uuid server, std::string member_key, protocol::SetMemberRole body) {
    co_await request_empty(client, key, Method::patch, std::move(base_url), paths::member(server, member_key),
                           json(body));
}

boost::asio::awaitable<void> kick_member(const HttpClient& client, const SigningKey& key, std::string base_url,
                                         Uuid server, std::string member_key) {
    co_await request_empty(client, key, Method::delete_, std::move(base_url), paths::member(server, member_key));
}

// The member key in the path says who is banned, so the POST carries no body. unban_member sends
// DELETE to the same path, and the two must keep using paths::ban together.
boost::asio::awaitable<void> ban_member(const HttpClient& client, const SigningKey& key, std::string base_url,
                                        Uuid server, std::string member_key) {
    co_await request_empty(client, key, Method::post, std::move(base_url), paths::ban(server, member_key));
}

boost::asio::awaitable<void> unban_member(const HttpClient& client, const SigningKey& key, std::string base_url,
                                          Uuid server, std::string member_key) {
    co_await request_empty(client, key, Method::delete_, std::move(base_url), paths::ban(server, member_key));
}

}  // namespace kestrion::api
