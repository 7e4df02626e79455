#pragma once
// Voice membership and screen shares of a voice channel. One function per request of the server's interface;
// each signs and sends one request and returns the decoded reply (see request.hpp for the errors).

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/http_client.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/voice_records.hpp"

namespace kestrion::api {

// GET /api/v1/channels/{channel}/voice
boost::asio::awaitable<std::vector<protocol::VoiceParticipant>> voice_participants(const HttpClient& client,
                                                                                   const SigningKey& key,
                                                                                   std::string base_url,
                                                                                   Uuid channel);

// POST /api/v1/channels/{channel}/voice, without a body: joins or renews the membership
boost::asio::awaitable<protocol::VoiceSession> join_voice(const HttpClient& client, const SigningKey& key,
                                                          std::string base_url, Uuid channel);

// PATCH /api/v1/channels/{channel}/voice
boost::asio::awaitable<protocol::VoiceSession> update_voice_state(const HttpClient& client, const SigningKey& key,
                                                                  std::string base_url, Uuid channel,
                                                                  protocol::UpdateVoiceState body);

// DELETE /api/v1/channels/{channel}/voice
boost::asio::awaitable<void> leave_voice(const HttpClient& client, const SigningKey& key, std::string base_url,
                                         Uuid channel);

// GET /api/v1/channels/{channel}/screen
boost::asio::awaitable<protocol::ScreenShareSession> screen_share(const HttpClient& client, const SigningKey& key,
                                                                  std::string base_url, Uuid channel);

// POST /api/v1/channels/{channel}/screen: starts or renews the share
boost::asio::awaitable<protocol::ScreenShareSession> start_screen_share(const HttpClient& client,
                                                                        const SigningKey& key, std::string base_url,
                                                                        Uuid channel,
                                                                        protocol::StartScreenShare body);

// DELETE /api/v1/channels/{channel}/screen
boost::asio::awaitable<void> stop_screen_share(const HttpClient& client, const SigningKey& key, std::string base_url,
                                               Uuid channel);

}  // namespace kestrion::api
