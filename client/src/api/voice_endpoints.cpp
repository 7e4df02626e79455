/*
 * Maps each voice and screen-share operation to one signed HTTP request. The operations fall into
 * two groups, each with a single path per channel, where the HTTP method alone selects reading,
 * starting, changing or ending. Calls with a result go through request, whose template argument
 * names the record to decode, and the two that end something go through request_empty. No state is
 * kept here between calls.
 */
#include "api/voice_endpoints.hpp"

#include "api/endpoint_paths.hpp"
#include "api/request.hpp"

namespace kestrion::api {

// As a coroutine it does nothing until awaited. base_url and channel are copies in its frame, but
// client and key are references that must outlive the wait.
boost::asio::awaitable<std::vector<protocol::VoiceParticipant>> voice_participants(const HttpClient& client,
                                                                                   const SigningKey& key,
                                                                                   std::string base_url,
                                                                                   Uuid channel) {
    co_return co_await request<std::vector<protocol::VoiceParticipant>>(client, key, Method::get, std::move(base_url),
                                                                        paths::voice(channel));
}

boost::asio::awaitable<protocol::VoiceSession> join_voice(const HttpClient& client, const SigningKey& key,
                                                          std::string base_url, Uuid channel) {
    co_return co_await request<protocol::VoiceSession>(client, key, Method::post, std::move(base_url),
                                                       paths::voice(channel));
}

// The changes come by value, so the caller's record may go away before the coroutine runs; it is
// turned into JSON only when the request is made.
boost::asio::awaitable<protocol::VoiceSession> update_voice_state(const HttpClient& client, const SigningKey& key,
                                                                  std::string base_url, Uuid channel,
                                                                  protocol::UpdateVoiceState body) {
    co_return co_await request<protocol::VoiceSession>(client, key, Method::patch, std::move(base_url),
                                                       paths::voice(channel), json(body));
}

// There is no record to hand back, so success is simply the absence of an exception.
boost::asio::awaitable<void> leave_voice(const HttpClient& client, const SigningKey& key, std::string base_url,
                                         Uuid channel) {
    co_await request_empty(client, key, Method::delete_, std::move(base_url), paths::voice(channel));
}

boost::asio::awaitable<protocol::ScreenShareSession> screen_share(const HttpClient& client, const SigningKey& key,
                                                                  std::string base_url, Uuid channel) {
    co_return co_await request<protocol::ScreenShareSession>(client, key, Method::get, std::move(base_url),
                                                             paths::screen(channel));
}

// Unlike join_voice, this POST carries a body, built from the record held in the coroutine frame.
boost::asio::awaitable<protocol::ScreenShareSession> start_screen_share(const HttpClient& client,
                                                                        const SigningKey& key, std::string base_url,
                                                                        Uuid channel,
                                                                        protocol::StartScreenShare body) {
    co_return co_await request<protocol::ScreenShareSession>(client, key, Method::post, std::move(base_url),
                                                             paths::screen(channel), json(body));
}

// Uses the same path as starting the share, so mixing up the methods would change what the server
// is asked to do.
boost::asio::awaitable<void> stop_screen_share(const HttpClient& client, const SigningKey& key, std::string base_url,
                                               Uuid channel) {
    co_await request_empty(client, key, Method::delete_, std::move(base_url), paths::screen(channel));
}

}  // namespace kestrion::api
