#pragma once
// Channel and direct messages, read marks and attachment contents (uploads are in upload.hpp). One function per
// request of the server's interface; each signs and sends one request and returns the decoded reply (see
// request.hpp for the errors).

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/http_client.hpp"
#include "api/endpoint_paths.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/channel_records.hpp"
#include "protocol/records/dm_records.hpp"

namespace kestrion::api {

// GET /api/v1/channels/{channel}/messages with a query form
boost::asio::awaitable<std::vector<protocol::Message>> channel_messages(const HttpClient& client,
                                                                        const SigningKey& key, std::string base_url,
                                                                        Uuid channel, MessageQuery query);

// POST /api/v1/channels/{channel}/messages
boost::asio::awaitable<protocol::Message> send_message(const HttpClient& client, const SigningKey& key,
                                                       std::string base_url, Uuid channel,
                                                       protocol::SendMessage body);

// POST /api/v1/channels/{channel}/read, without a body
boost::asio::awaitable<void> mark_channel_read(const HttpClient& client, const SigningKey& key, std::string base_url,
                                               Uuid channel);

// GET /api/v1/media/{attachment}: the attachment's bytes
boost::asio::awaitable<Bytes> fetch_media(const HttpClient& client, const SigningKey& key, std::string base_url,
                                          Uuid attachment);

// GET /api/v1/dms
boost::asio::awaitable<std::vector<protocol::DmConversation>> list_dms(const HttpClient& client,
                                                                       const SigningKey& key, std::string base_url);

// POST /api/v1/dms
boost::asio::awaitable<protocol::DmConversation> start_dm(const HttpClient& client, const SigningKey& key,
                                                          std::string base_url, protocol::StartDm body);

// GET /api/v1/dms/{conversation}/messages with a query form
boost::asio::awaitable<std::vector<protocol::DmMessage>> dm_messages(const HttpClient& client, const SigningKey& key,
                                                                     std::string base_url, Uuid conversation,
                                                                     MessageQuery query);

// POST /api/v1/dms/{conversation}/messages
boost::asio::awaitable<protocol::DmMessage> send_dm(const HttpClient& client, const SigningKey& key,
                                                    std::string base_url, Uuid conversation,
                                                    protocol::SendMessage body);

// POST /api/v1/dms/{conversation}/read, without a body
boost::asio::awaitable<void> mark_dm_read(const HttpClient& client, const SigningKey& key, std::string base_url,
                                          Uuid conversation);

// GET /api/v1/dm-media/{attachment}: the attachment's bytes
boost::asio::awaitable<Bytes> fetch_dm_media(const HttpClient& client, const SigningKey& key, std::string base_url,
                                             Uuid attachment);

}  // namespace kestrion::api
