#pragma once
// Servers, their channels, invites and members. One function per request of the server's interface; each signs
// and sends one request and returns the decoded reply (see request.hpp for the errors).

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "api/http_client.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/channel_records.hpp"
#include "protocol/records/server_records.hpp"

namespace kestrion::api {

// GET /api/v1/servers
boost::asio::awaitable<std::vector<protocol::ServerSummary>> list_servers(const HttpClient& client,
                                                                          const SigningKey& key,
                                                                          std::string base_url);

// POST /api/v1/servers
boost::asio::awaitable<protocol::ServerCreated> create_server(const HttpClient& client, const SigningKey& key,
                                                              std::string base_url, protocol::CreateServer body);

// POST /api/v1/servers/join; `body.invite` must already be the bare code (invite_code)
boost::asio::awaitable<protocol::Joined> join_server(const HttpClient& client, const SigningKey& key,
                                                     std::string base_url, protocol::JoinServer body);

// PATCH /api/v1/servers/{server}
boost::asio::awaitable<void> rename_server(const HttpClient& client, const SigningKey& key, std::string base_url,
                                           Uuid server, protocol::RenameServer body);

// DELETE /api/v1/servers/{server}
boost::asio::awaitable<void> remove_server(const HttpClient& client, const SigningKey& key, std::string base_url,
                                           Uuid server);

// PATCH /api/v1/servers/{server}/profile
boost::asio::awaitable<void> update_profile(const HttpClient& client, const SigningKey& key, std::string base_url,
                                            Uuid server, protocol::UpdateProfile body);

// POST /api/v1/servers/{server}/presence, without a body
boost::asio::awaitable<protocol::Presence> report_presence(const HttpClient& client, const SigningKey& key,
                                                           std::string base_url, Uuid server);

// GET /api/v1/servers/{server}/channels
boost::asio::awaitable<std::vector<protocol::Channel>> list_channels(const HttpClient& client, const SigningKey& key,
                                                                     std::string base_url, Uuid server);

// POST /api/v1/servers/{server}/channels
boost::asio::awaitable<protocol::Channel> create_channel(const HttpClient& client, const SigningKey& key,
                                                         std::string base_url, Uuid server,
                                                         protocol::CreateChannel body);

// POST /api/v1/servers/{server}/channels with a body built as a JSON value
boost::asio::awaitable<protocol::Channel> create_channel_with_body(const HttpClient& client, const SigningKey& key,
                                                                   std::string base_url, Uuid server,
                                                                   nlohmann::json body);

// DELETE /api/v1/channels/{channel}
boost::asio::awaitable<void> delete_channel(const HttpClient& client, const SigningKey& key, std::string base_url,
                                            Uuid channel);

// GET /api/v1/servers/{server}/invites
boost::asio::awaitable<std::vector<protocol::InviteSummary>> list_invites(const HttpClient& client,
                                                                          const SigningKey& key, std::string base_url,
                                                                          Uuid server);

// POST /api/v1/servers/{server}/invites
boost::asio::awaitable<protocol::InviteCreated> create_invite(const HttpClient& client, const SigningKey& key,
                                                              std::string base_url, Uuid server,
                                                              protocol::CreateInvite body);

// DELETE /api/v1/servers/{server}/invites/{invite}; the id is percent-encoded as one segment
boost::asio::awaitable<void> revoke_invite(const HttpClient& client, const SigningKey& key, std::string base_url,
                                           Uuid server, std::string invite_id);

// GET /api/v1/servers/{server}/members
boost::asio::awaitable<std::vector<protocol::Member>> list_members(const HttpClient& client, const SigningKey& key,
                                                                   std::string base_url, Uuid server);

// PATCH /api/v1/servers/{server}/members/{key}
boost::asio::awaitable<void> set_member_role(const HttpClient& client, const SigningKey& key, std::string base_url,
                                             Uuid server, std::string member_key, protocol::SetMemberRole body);

// DELETE /api/v1/servers/{server}/members/{key}
boost::asio::awaitable<void> kick_member(const HttpClient& client, const SigningKey& key, std::string base_url,
                                         Uuid server, std::string member_key);

// POST /api/v1/servers/{server}/bans/{key}, without a body
boost::asio::awaitable<void> ban_member(const HttpClient& client, const SigningKey& key, std::string base_url,
                                        Uuid server, std::string member_key);

// DELETE /api/v1/servers/{server}/bans/{key}
boost::asio::awaitable<void> unban_member(const HttpClient& client, const SigningKey& key, std::string base_url,
                                          Uuid server, std::string member_key);

}  // namespace kestrion::api
