/*
 * Maps each channel, direct-message and attachment operation onto one awaited call of a shared
 * request helper, chosen by what comes back: request for a typed record or list, request_bytes for
 * raw content, request_empty where there is no value to return. An awaitable starts running only
 * when it is awaited, and client and key are held by reference, so both must outlive the whole
 * operation. The base URL, ids, queries and bodies are taken by value and live in the coroutine
 * itself. No state is kept between calls.
 */
#include "api/message_endpoints.hpp"

#include "api/endpoint_paths.hpp"
#include "api/request.hpp"

namespace kestrion::api {

// message_list_path joins the query to the path before the call, so the helper receives one
// finished target.
boost::asio::awaitable<std::vector<protocol::Message>> channel_messages(const HttpClient& client,
                                                                        const SigningKey& key, std::string base_url,
                                                                        Uuid channel, MessageQuery query) {
    co_return co_await request<std::vector<protocol::Message>>(
        client, key, Method::get, std::move(base_url), message_list_path(paths::channel_messages(channel), query));
}

// Uses the same path as channel_messages; the method and the JSON body make it a send. The reply
// is decoded as the single resulting message.
boost::asio::awaitable<protocol::Message> send_message(const HttpClient& client, const SigningKey& key,
                                                       std::string base_url, Uuid channel,
                                                       protocol::SendMessage body) {
    co_return co_await request<protocol::Message>(client, key, Method::post, std::move(base_url),
                                                  paths::channel_messages(channel), json(body));
}

// With no value to return, normal completion is the only sign of success.
boost::asio::awaitable<void> mark_channel_read(const HttpClient& client, const SigningKey& key, std::string base_url,
                                               Uuid channel) {
    co_await request_empty(client, key, Method::post, std::move(base_url), paths::channel_read(channel));
}

// request_bytes hands the content over undecoded and in one piece, so the whole attachment is in
// memory when this completes.
boost::asio::awaitable<Bytes> fetch_media(const HttpClient& client, const SigningKey& key, std::string base_url,
                                          Uuid attachment) {
    co_return co_await request_bytes(client, key, Method::get, std::move(base_url), paths::media(attachment));
}

// paths::dms takes no id and is a constant rather than a function, hence the explicit conversion
// to a string.
boost::asio::awaitable<std::vector<protocol::DmConversation>> list_dms(const HttpClient& client,
                                                                       const SigningKey& key, std::string base_url) {
    co_return co_await request<std::vector<protocol::DmConversation>>(client, key, Method::get, std::move(base_url),
                                                                      std::string(paths::dms));
}

boost::asio::awaitable<protocol::DmConversation> start_dm(const HttpClient& client, const SigningKey& key,
                                                          std::string base_url, protocol::StartDm body) {
    co_return co_await request<protocol::DmConversation>(client, key, Method::post, std::move(base_url),
                                                         std::string(paths::dms), json(body));
}

// Shares message_list_path and MessageQuery with channel_messages, so a change to the query form
// affects both lists.
boost::asio::awaitable<std::vector<protocol::DmMessage>> dm_messages(const HttpClient& client, const SigningKey& key,
                                                                     std::string base_url, Uuid conversation,
                                                                     MessageQuery query) {
    co_return co_await request<std::vector<protocol::DmMessage>>(
        client, key, Method::get, std::move(base_url), message_list_path(paths::dm_messages(conversation), query));
}

// Takes the same body type as send_message but decodes the reply as a DmMessage; the two record
// types are not interchangeable here.
boost::asio::awaitable<protocol::DmMessage> send_dm(const HttpClient& client, const SigningKey& key,
                                                    std::string base_url, Uuid conversation,
                                                    protocol::SendMessage body) {
    co_return co_await request<protocol::DmMessage>(client, key, Method::post, std::move(base_url),
                                                    paths::dm_messages(conversation), json(body));
}

boost::asio::awaitable<void> mark_dm_read(const HttpClient& client, const SigningKey& key, std::string base_url,
                                          Uuid conversation) {
    co_await request_empty(client, key, Method::post, std::move(base_url), paths::dm_read(conversation));
}

// Attachments of direct messages have their own path, so an id from a DmMessage belongs here and
// not in fetch_media.
boost::asio::awaitable<Bytes> fetch_dm_media(const HttpClient& client, const SigningKey& key, std::string base_url,
                                             Uuid attachment) {
    co_return co_await request_bytes(client, key, Method::get, std::move(base_url), paths::dm_media(attachment));
}

}  // namespace kestrion::api
