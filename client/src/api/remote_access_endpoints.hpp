#pragma once
// Remote-access requests and the signal mailbox. One function per request of the server's interface; each signs
// and sends one request and returns the decoded reply (see request.hpp for the errors).

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/http_client.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/remote_access_records.hpp"
#include "protocol/records/signal_records.hpp"

namespace kestrion::api {

enum class Listing { plain, long_poll };

// GET /api/v1/servers/{server}/remote-access, plain or as a long poll
boost::asio::awaitable<std::vector<protocol::RemoteAccessRequest>> remote_access_requests(
    const HttpClient& client, const SigningKey& key, std::string base_url, Uuid server, Listing listing);

// POST /api/v1/servers/{server}/remote-access
boost::asio::awaitable<protocol::RemoteAccessRequest> request_remote_access(const HttpClient& client,
                                                                            const SigningKey& key,
                                                                            std::string base_url, Uuid server,
                                                                            protocol::CreateRemoteAccessRequest body);

// DELETE /api/v1/servers/{server}/remote-access
boost::asio::awaitable<void> stop_all_remote_access(const HttpClient& client, const SigningKey& key,
                                                    std::string base_url, Uuid server);

// GET /api/v1/remote-access/{request}
boost::asio::awaitable<protocol::RemoteAccessRequest> remote_access_request(const HttpClient& client,
                                                                            const SigningKey& key,
                                                                            std::string base_url, Uuid request_id);

// PATCH /api/v1/remote-access/{request}
boost::asio::awaitable<protocol::RemoteAccessRequest> respond_remote_access(
    const HttpClient& client, const SigningKey& key, std::string base_url, Uuid request_id,
    protocol::RespondRemoteAccessRequest body);

// DELETE /api/v1/remote-access/{request}
boost::asio::awaitable<void> end_remote_access(const HttpClient& client, const SigningKey& key, std::string base_url,
                                               Uuid request_id);

// PATCH /api/v1/remote-access/{request}/permissions
boost::asio::awaitable<protocol::RemoteAccessRequest> update_remote_access_permissions(
    const HttpClient& client, const SigningKey& key, std::string base_url, Uuid request_id,
    protocol::UpdateRemoteAccessPermissions body);

// GET /api/v1/servers/{server}/signals, plain or as a long poll
boost::asio::awaitable<std::vector<protocol::Signal>> list_signals(const HttpClient& client, const SigningKey& key,
                                                                   std::string base_url, Uuid server,
                                                                   Listing listing);

// POST /api/v1/servers/{server}/signals; the payload must already be sealed
boost::asio::awaitable<protocol::Signal> send_signal(const HttpClient& client, const SigningKey& key,
                                                     std::string base_url, Uuid server, protocol::SendSignal body);

// DELETE /api/v1/signals/{signal}
boost::asio::awaitable<void> ack_signal(const HttpClient& client, const SigningKey& key, std::string base_url,
                                        Uuid signal);

}  // namespace kestrion::api
