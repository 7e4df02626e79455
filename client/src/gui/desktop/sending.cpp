// Sending what the user wrote or attached: the composer's draft as a message, a chosen file as an
// attachment message of its own.
#include <fmt/format.h>

#include "api/endpoint_paths.hpp"
#include "api/upload.hpp"
#include "gui/desktop/desktop.hpp"
#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;

// Measured in UTF-8 bytes of the trimmed text, not in characters.
constexpr std::size_t max_message_bytes = 8192;

Bytes text_message_body(std::string text) {
    return rest::json(protocol::SendMessage{.content = std::move(text), .attachment_id = std::nullopt});
}

Bytes attachment_message_body(const Uuid& attachment) {
    return rest::json(protocol::SendMessage{.content = {}, .attachment_id = attachment});
}

}  // namespace

void Desktop::send() {
    const auto draft = drafts.find(screen);
    if (draft == drafts.end()) return;
    std::string text(remote_input::trim_white_space(draft->second));
    if (text.empty()) return;
    if (text.size() > max_message_bytes) {
        status = fmt::format("Message is too long ({} / {} bytes)", text.size(), max_message_bytes);
        return;
    }
    draft->second.clear();

    if (screen.is_channel()) {
        task([channel = screen.id, text = std::move(text)](const rest::HttpClient& client, const SigningKey& key,
                                                          const std::string& base_url) -> ResultData {
            auto message = api<protocol::Message>(client, key, base_url, rest::Method::post,
                                                  rest::paths::channel_messages(channel), text_message_body(text));
            return ResultData::MessageSent{channel, std::move(message)};
        });
    } else if (screen.is_dm()) {
        task([conversation = screen.id, text = std::move(text)](const rest::HttpClient& client, const SigningKey& key,
                                                               const std::string& base_url) -> ResultData {
            auto message = api<protocol::DmMessage>(client, key, base_url, rest::Method::post,
                                                    rest::paths::dm_messages(conversation), text_message_body(text));
            return ResultData::DmMessage{std::move(message)};
        });
    }
}

void Desktop::send_attachment(const std::filesystem::path& path) {
    if (screen.is_channel()) {
        task([channel = screen.id, path](const rest::HttpClient& client, const SigningKey& key,
                                         const std::string& base_url) -> ResultData {
            std::optional<protocol::MediaUploaded> uploaded;
            run_on_own_runtime([&]() -> boost::asio::awaitable<void> {
                uploaded.emplace(co_await rest::upload_media(client, key, base_url, channel, path));
            });
            auto message = api<protocol::Message>(client, key, base_url, rest::Method::post,
                                                  rest::paths::channel_messages(channel),
                                                  attachment_message_body(uploaded->attachment.id));
            return ResultData::MessageSent{channel, std::move(message)};
        });
    } else if (screen.is_dm()) {
        task([conversation = screen.id, path](const rest::HttpClient& client, const SigningKey& key,
                                              const std::string& base_url) -> ResultData {
            std::optional<protocol::MediaUploaded> uploaded;
            run_on_own_runtime([&]() -> boost::asio::awaitable<void> {
                uploaded.emplace(co_await rest::upload_dm_media(client, key, base_url, conversation, path));
            });
            auto message = api<protocol::DmMessage>(client, key, base_url, rest::Method::post,
                                                    rest::paths::dm_messages(conversation),
                                                    attachment_message_body(uploaded->attachment.id));
            return ResultData::DmMessage{std::move(message)};
        });
    }
}

}  // namespace kestrion::gui
