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

// A send whose failure hands back what it was to deliver, so the result loop can return it to the user.
template <typename Body>
class SendJob final : public JobAction {
public:
    SendJob(UnsentMessage unsent, Body body) : unsent_(std::move(unsent)), body_(std::move(body)) {}
    ResultData run(const rest::HttpClient& client, const SigningKey& key, const std::string& base_url) override {
        return body_(client, key, base_url);
    }
    void describe_failure(JobError& error) const override { error.unsent = unsent_; }

private:
    UnsentMessage unsent_;
    Body body_;
};

template <typename Body>
void start_send_job(Desktop& desktop, UnsentMessage unsent, Body body) {
    desktop.start_job(std::make_unique<SendJob<Body>>(std::move(unsent), std::move(body)), {.lane = JobLane::user});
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

    UnsentMessage unsent{screen, text, {}};
    if (screen.is_channel()) {
        start_send_job(*this, std::move(unsent), [channel = screen.id, text = std::move(text)](
                                                     const rest::HttpClient& client, const SigningKey& key,
                                                     const std::string& base_url) -> ResultData {
            auto message = api<protocol::Message>(client, key, base_url, rest::Method::post,
                                                  rest::paths::channel_messages(channel), text_message_body(text));
            return ResultData::MessageSent{channel, std::move(message)};
        });
    } else if (screen.is_dm()) {
        start_send_job(*this, std::move(unsent), [conversation = screen.id, text = std::move(text)](
                                                     const rest::HttpClient& client, const SigningKey& key,
                                                     const std::string& base_url) -> ResultData {
            auto message = api<protocol::DmMessage>(client, key, base_url, rest::Method::post,
                                                    rest::paths::dm_messages(conversation), text_message_body(text));
            return ResultData::DmMessage{std::move(message)};
        });
    }
}

void Desktop::send_attachment(const std::filesystem::path& path) {
    UnsentMessage unsent{screen, {}, path.filename().string()};
    if (screen.is_channel()) {
        start_send_job(*this, std::move(unsent), [channel = screen.id, path](const rest::HttpClient& client,
                                                                            const SigningKey& key,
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
        start_send_job(*this, std::move(unsent), [conversation = screen.id, path](const rest::HttpClient& client,
                                                                                 const SigningKey& key,
                                                                                 const std::string& base_url)
                                                     -> ResultData {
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

void Desktop::return_unsent(const UnsentMessage& unsent, const std::string& reason) {
    if (!unsent.file.empty()) {
        status = fmt::format("{} was not sent: {}", unsent.file, reason);
        return;
    }
    std::string& draft = drafts[unsent.screen];
    if (draft.empty()) {
        draft = unsent.text;
        drafts_put_back.insert(unsent.screen);
        status = fmt::format("Message not sent: {}. Its text is back in the message box.", reason);
    } else {
        status = fmt::format("Message not sent: {}. New text was typed meanwhile, so it was not put back.", reason);
    }
}

}  // namespace kestrion::gui
