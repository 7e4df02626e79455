// Sending what the user wrote or attached: the composer's draft as a message, a chosen file as an
// attachment message of its own. Each goes into the outbox first and leaves it with the server's answer;
// one that did not go stays there to be sent again or taken back.
#include <fmt/format.h>

#include "api/endpoint_paths.hpp"
#include "api/request_not_sent.hpp"
#include "api/status_error.hpp"
#include "api/upload.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/message_pages.hpp"
#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;

// Measured in UTF-8 bytes of the trimmed text, not in characters.
constexpr std::size_t max_message_bytes = 8192;
// The newest messages read to find out whether a message whose answer was lost reached the server:
// as many as the server gives in one page.
constexpr std::uint8_t stored_copy_page_size = rest::long_poll_message_limit;

// A gateway that gave up waiting for the server says nothing of whether the server acted.
bool gateway_gave_up(unsigned status) { return status == 502 || status == 504; }

// Called while the failure is being handled: whether the server may have stored the message all the
// same. A server that answered with a refusal did not, nor can one the request never reached.
bool may_have_been_stored() {
    try {
        throw;
    } catch (const std::exception& error) {
        if (find_cause<rest::RequestNotSent>(error) != nullptr) return false;
        if (const auto* refusal = find_cause<rest::StatusError>(error)) return gateway_gave_up(refusal->status());
        return true;
    } catch (...) {
        return true;
    }
}

// The conversation kinds, by their record: where their messages are listed and posted, how a file is
// uploaded to them and how a message posted becomes the job's value.
template <typename Record>
struct Conversation;

template <>
struct Conversation<protocol::Message> {
    static std::string messages_path(const Uuid& channel) { return rest::paths::channel_messages(channel); }
    static boost::asio::awaitable<protocol::MediaUploaded> upload(const rest::HttpClient& client, const SigningKey& key,
                                                                  const std::string& base_url, const Uuid& channel,
                                                                  const std::filesystem::path& file) {
        return rest::upload_media(client, key, base_url, channel, file);
    }
    static ResultData answer(const Uuid& channel, protocol::Message message, SentFor sent_for) {
        return ResultData::MessageSent{channel, std::move(message), sent_for};
    }
};

template <>
struct Conversation<protocol::DmMessage> {
    static std::string messages_path(const Uuid& conversation) { return rest::paths::dm_messages(conversation); }
    static boost::asio::awaitable<protocol::MediaUploaded> upload(const rest::HttpClient& client, const SigningKey& key,
                                                                  const std::string& base_url, const Uuid& conversation,
                                                                  const std::filesystem::path& file) {
        return rest::upload_dm_media(client, key, base_url, conversation, file);
    }
    static ResultData answer(const Uuid&, protocol::DmMessage message, SentFor sent_for) {
        return ResultData::DmMessage{std::move(message), sent_for};
    }
};

// One attempt to deliver an outgoing message. Its failure hands the message back to the outbox, saying
// whether the server may hold it: only the post can leave it stored, and a look for a stored copy that
// fails leaves the earlier attempt as uncertain as it was.
template <typename Record>
class SendJob final : public JobAction {
public:
    SendJob(OutgoingMessage message, std::optional<std::unordered_set<Uuid>> claimed)
        : message_(std::move(message)), claimed_(std::move(claimed)) {}

    ResultData run(const rest::HttpClient& client, const SigningKey& key, const std::string& base_url) override {
        using Kind = Conversation<Record>;
        const Uuid& conversation = message_.screen.id;
        const std::string messages_path = Kind::messages_path(conversation);
        if (claimed_) {
            step_ = Step::looking;
            auto page = kept_page(Desktop::api<std::vector<Record>>(
                                      client, key, base_url, rest::Method::get,
                                      rest::message_list_path(messages_path,
                                                              rest::message_query::Page{stored_copy_page_size, {}})),
                                  conversation, stored_copy_page_size);
            if (const Record* copy = stored_copy(page, message_, key.public_key_text(), *claimed_)) {
                return Kind::answer(conversation, *copy, {message_.number, true});
            }
        }
        std::optional<Uuid> attachment;
        if (message_.is_file()) {
            step_ = Step::uploading;
            std::optional<protocol::MediaUploaded> uploaded;
            Desktop::run_on_own_runtime([&]() -> boost::asio::awaitable<void> {
                uploaded.emplace(co_await Kind::upload(client, key, base_url, conversation, message_.file));
            });
            attachment = uploaded->attachment.id;
        }
        step_ = Step::posting;
        const protocol::SendMessage body{.content = message_.text, .attachment_id = attachment};
        auto sent = Desktop::api<Record>(client, key, base_url, rest::Method::post, messages_path, rest::json(body));
        return Kind::answer(conversation, std::move(sent), {message_.number, false});
    }

    void describe_failure(JobError& error) const override {
        const bool maybe_stored = step_ == Step::looking || (step_ == Step::posting && may_have_been_stored());
        error.send_failure = SendFailure{message_.number, maybe_stored};
    }

private:
    enum class Step : std::uint8_t { looking, uploading, posting };

    OutgoingMessage message_;
    // Set when an earlier attempt may have been stored: the server's messages other outgoing ones stand for.
    std::optional<std::unordered_set<Uuid>> claimed_;
    Step step_ = Step::posting;
};

template <typename List>
std::optional<Uuid> newest_of(const Screen& conversation, const Screen& shown, const List& shown_list,
                              const std::unordered_map<Uuid, List>& cache) {
    const List* list = &shown_list;
    if (conversation != shown) {
        const auto entry = cache.find(conversation.id);
        if (entry == cache.end()) return std::nullopt;
        list = &entry->second;
    }
    if (list->empty()) return std::nullopt;
    return list->back().id;
}

}  // namespace

std::optional<Uuid> Desktop::newest_known_message(const Screen& conversation) const {
    if (conversation.is_channel()) return newest_of(conversation, screen, messages, message_cache);
    if (conversation.is_dm()) return newest_of(conversation, screen, dm_messages, dm_message_cache);
    return std::nullopt;
}

void Desktop::start_send_job(const OutgoingMessage& message, bool look_for_stored_copy) {
    std::optional<std::unordered_set<Uuid>> claimed;
    if (look_for_stored_copy) claimed = outbox.claimed();
    // A file may take minutes to upload: it waits for a transfer thread, never holding up a send.
    const JobPlace place{.lane = message.is_file() ? JobLane::transfers : JobLane::user};
    if (message.screen.is_channel()) {
        start_job(std::make_unique<SendJob<protocol::Message>>(message, std::move(claimed)), place);
    } else {
        start_job(std::make_unique<SendJob<protocol::DmMessage>>(message, std::move(claimed)), place);
    }
}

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
    if (!screen.is_channel() && !screen.is_dm()) return;
    start_send_job(outbox.add({.screen = screen,
                               .text = std::move(text),
                               .after = newest_known_message(screen),
                               .began_at = unix_seconds(services.clock->wall_now())}),
                   false);
}

void Desktop::send_attachment(const std::filesystem::path& path) {
    if (!screen.is_channel() && !screen.is_dm()) return;
    start_send_job(outbox.add({.screen = screen,
                               .file = path,
                               .file_bytes = file_bytes_or_zero(path),
                               .after = newest_known_message(screen),
                               .began_at = unix_seconds(services.clock->wall_now())}),
                   false);
}

void Desktop::send_again(std::uint64_t outgoing) {
    OutgoingMessage* message = outbox.find(outgoing);
    if (message == nullptr || message->delivery == Delivery::sending) return;
    const bool maybe_stored = message->delivery == Delivery::unconfirmed;
    if (maybe_stored && outbox.twin_on_its_way(*message)) {
        // The server's copy of one could not be told from the other's until that one answers.
        status = "The same message is on its way once more: send this one again once that one has gone";
        return;
    }
    if (!maybe_stored) {
        // Nothing of the earlier attempt is on the server: a copy of this one comes after what is known now.
        message->after = newest_known_message(message->screen);
        message->began_at = unix_seconds(services.clock->wall_now());
    }
    message->delivery = Delivery::sending;
    message->failure.clear();
    outbox.note_kept_change();
    start_send_job(*message, maybe_stored);
}

void Desktop::take_back(std::uint64_t outgoing) {
    const OutgoingMessage* message = outbox.find(outgoing);
    if (message == nullptr || message->delivery == Delivery::sending) return;
    if (!message->is_file()) {
        std::string& draft = drafts[message->screen];
        // Text already in the box stays: the message goes after it on a line of its own.
        draft = draft.empty() ? message->text : draft + "\n" + message->text;
        drafts_put_back.insert(message->screen);
    }
    outbox.remove(outgoing);
}

}  // namespace kestrion::gui
