// Sending what the user wrote or attached: the composer's draft as a message, a chosen file as an
// attachment message of its own. Each goes into the outbox first and leaves it with the server's answer;
// one that did not go stays there to be sent again or taken back. The texts of one conversation go one
// at a time, in the order they were typed, so that every member reads them in that order.
#include <algorithm>

#include <fmt/format.h>

#include "api/endpoint_paths.hpp"
#include "api/request.hpp"
#include "api/request_not_sent.hpp"
#include "api/status_error.hpp"
#include "api/upload.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/message_pages.hpp"
#include "gui/desktop/outbox/stored_copy.hpp"
#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;

// Measured in UTF-8 bytes of the trimmed text, not in characters.
constexpr std::size_t max_message_bytes = 8192;
// The pages read back to find out whether a message whose answer was lost reached the server: as many
// messages a page as the server gives, and at most this many pages (a look through more gives up,
// leaving the message as uncertain as it was).
constexpr std::uint8_t stored_copy_page_size = rest::long_poll_message_limit;
constexpr std::size_t max_stored_copy_pages = 1000;
// Called while the failure is being handled: whether the server may have stored the message all the
// same. Only a refusal (4xx) says it did not, and a request that never reached the server cannot have
// been stored; a server that failed (5xx) may have failed after storing it.
bool may_have_been_stored() {
    try {
        throw;
    } catch (const std::exception& error) {
        if (find_cause<rest::RequestNotSent>(error) != nullptr) return false;
        if (const auto* refusal = find_cause<rest::StatusError>(error)) return refusal->status() >= 500;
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

// What a send job is for: to deliver the message, or, for "Edit" of one that may have reached the
// server, only to find out whether it did.
enum class SendPurpose : std::uint8_t { deliver, look_only };

// One attempt to deliver an outgoing message. Its failure hands the message back to the outbox, saying
// whether the server may hold it: only the post can leave it stored, and a look for a stored copy that
// fails leaves the earlier attempt as uncertain as it was. Where an earlier attempt may be stored, the
// job first looks for its copy (stored_copy.hpp); a look that cannot decide posts nothing and hands the
// message that may be its copy to the user. Nothing else is read before the post: a send waits on no
// read that what the desktop saw makes unneeded.
template <typename Record>
class SendJob final : public JobAction {
public:
    SendJob(OutgoingMessage message, SendPurpose purpose) : message_(std::move(message)), purpose_(purpose) {}

    ResultData run(const rest::HttpClient& client, const SigningKey& key, const std::string& base_url) override {
        using Kind = Conversation<Record>;
        const Uuid& conversation = message_.screen.id;
        const std::string messages_path = Kind::messages_path(conversation);
        // An earlier attempt may have been stored.
        if (message_.look_first) {
            step_ = Step::looking;
            if (auto copy = look_for_copy(client, key, base_url, messages_path)) {
                return Kind::answer(conversation, std::move(*copy), {message_.number, true});
            }
            if (purpose_ == SendPurpose::look_only) return ResultData::NotStored{message_.number};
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
        error.send_failure = SendFailure{message_.number, maybe_stored, may_be_copy_};
    }

private:
    enum class Step : std::uint8_t { looking, uploading, posting };

    // The server's copy of the message, read back page by page from the newest until the look can tell
    // no more. A message that may be its copy, which the user has to decide about, ends the job.
    std::optional<Record> look_for_copy(const rest::HttpClient& client, const SigningKey& key,
                                        const std::string& base_url, const std::string& messages_path) {
        const std::string own_key = key.public_key_text();
        const std::unordered_set<Uuid> taken;
        CopyLook<Record> look(message_, own_key, taken);
        // The look keeps pointers into the pages it read.
        std::vector<std::vector<Record>> pages;
        std::optional<Uuid> before;
        for (std::size_t read = 0; read < max_stored_copy_pages && !look.done(); ++read) {
            auto page = Desktop::api<std::vector<Record>>(
                client, key, base_url, rest::Method::get,
                rest::message_list_path(messages_path, rest::message_query::Page{stored_copy_page_size, before}));
            const bool reaches_oldest = page.size() < stored_copy_page_size;
            pages.push_back(kept_page(std::move(page), message_.screen.id, stored_copy_page_size));
            // A whole page of another conversation's messages tells nothing of where this one goes on.
            if (pages.back().empty() && !reaches_oldest) {
                throw Error("could not find out whether it reached the server: the server listed other messages");
            }
            look.read(pages.back(), reaches_oldest);
            if (!pages.back().empty()) before = pages.back().front().id;
        }
        if (!look.done()) {
            throw Error(fmt::format("could not find out whether it reached the server: more than {} messages came after it",
                                    max_stored_copy_pages * stored_copy_page_size));
        }
        const CopyVerdict<Record> verdict = look.verdict();
        if (verdict.copy) return *verdict.copy;
        if (verdict.may_be_copy) {
            may_be_copy_ = PossibleCopy{verdict.may_be_copy->id, verdict.may_be_copy->created_at};
            throw Error("a message of these words is on the server and may be this one");
        }
        return std::nullopt;
    }

    OutgoingMessage message_;
    SendPurpose purpose_;
    Step step_ = Step::posting;
    std::optional<PossibleCopy> may_be_copy_;
};

// What the desktop holds of the message's conversation now, as its attempt begins (stored_copy.hpp): the
// conversation shown, or its cache entry; nothing of a conversation no page has placed. A copy is stamped
// no earlier than the newest message held, nor than the server's stamping clock reads now (`server_now`,
// when an answer has told it), unless that clock is set back: the earlier of the two only bounds a look.
template <typename List>
void place_in(OutgoingMessage& message, const Screen& shown, const List& shown_list,
              const std::unordered_map<Uuid, List>& cache, std::optional<std::int64_t> server_now) {
    const List* list = &shown_list;
    if (message.screen != shown) {
        const auto entry = cache.find(message.screen.id);
        list = entry == cache.end() ? nullptr : &entry->second;
    }
    if (list == nullptr || !list->known()) {
        message.seen.clear();
        message.seen_whole = false;
        message.began_stamp = server_now;
        return;
    }
    // Messages held after the joined part may have others' messages between them that no page brought.
    const bool all_joined = list->empty() || list->cursor() == list->back().id;
    note_seen(message, list->records(), list->reaches_oldest() && all_joined);
    message.began_stamp = server_now;
    if (!list->empty()) {
        const std::int64_t newest = list->back().created_at;
        message.began_stamp = server_now ? std::min(*server_now, newest) : newest;
    }
}

}  // namespace

void Desktop::begin_attempt(OutgoingMessage& message) const {
    message.began_here = services.clock->now();
    const std::optional<std::int64_t> server_now = server_clock.at(*message.began_here);
    if (message.screen.is_channel()) place_in(message, screen, messages, message_cache, server_now);
    if (message.screen.is_dm()) place_in(message, screen, dm_messages, dm_message_cache, server_now);
    message.began_at = server_now.value_or(unix_seconds(services.clock->wall_now()));
}

void Desktop::start_send_job(OutgoingMessage& message) {
    message.job_running = true;
    const SendPurpose purpose = message.delivery == Delivery::checking ? SendPurpose::look_only : SendPurpose::deliver;
    // A file may take minutes to upload: it waits for a transfer thread, never holding up a send.
    const JobPlace place{.lane = message.is_file() ? JobLane::transfers : JobLane::user};
    if (message.screen.is_channel()) {
        start_job(std::make_unique<SendJob<protocol::Message>>(message, purpose), place);
    } else {
        start_job(std::make_unique<SendJob<protocol::DmMessage>>(message, purpose), place);
    }
}

void Desktop::start_waiting_sends(const Screen& conversation) {
    std::vector<std::uint64_t> due;
    const auto& outgoing = outbox.of(conversation);
    // The first text waiting goes once no text is on its way; those after it wait for it.
    bool texts_held = std::any_of(outgoing.begin(), outgoing.end(), [](const OutgoingMessage* message) {
        return !message->is_file() && message->answer_due();
    });
    for (const OutgoingMessage* message : outgoing) {
        if (message->delivery != Delivery::sending || message->job_running) continue;
        if (!message->is_file()) {
            if (texts_held) continue;
            texts_held = true;
        }
        // A copy the look finds could be that of a message of the same words whose answer is due.
        if (message->look_first && std::any_of(outgoing.begin(), outgoing.end(), [&](const OutgoingMessage* other) {
                return other->answer_due() && other->number != message->number && same_words(*message, *other);
            })) {
            continue;
        }
        due.push_back(message->number);
    }
    for (const std::uint64_t number : due) start_send_job(*outbox.find(number));
}

void Desktop::start_waiting_sends() {
    if (outbox.kept_version() == sends_started_version) return;
    sends_started_version = outbox.kept_version();
    for (const Screen& conversation : outbox.conversations()) start_waiting_sends(conversation);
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
    OutgoingMessage message{.screen = screen, .text = std::move(text)};
    begin_attempt(message);
    outbox.add(std::move(message));
    start_waiting_sends(screen);
}

void Desktop::send_attachment(const std::filesystem::path& path) {
    if (!screen.is_channel() && !screen.is_dm()) return;
    OutgoingMessage message{.screen = screen, .file = path};
    begin_attempt(message);
    const std::uint64_t outgoing = outbox.add(std::move(message)).number;
    // Its size is read off the frame thread: the file may sit on a disk that does not answer.
    task([outgoing, path](const kestrion::api::HttpClient&, const SigningKey&, const std::string&) -> ResultData {
        return ResultData::FileSized{.outgoing = outgoing, .bytes = file_bytes_or_zero(path)};
    });
    start_waiting_sends(screen);
}

void Desktop::on_result(ResultData::FileSized&& result) {
    if (OutgoingMessage* message = outbox.find(result.outgoing)) message->file_bytes = result.bytes;
}

void Desktop::send_again(std::uint64_t outgoing) {
    OutgoingMessage* message = outbox.find(outgoing);
    if (message == nullptr || message->delivery == Delivery::sending || message->delivery == Delivery::checking) return;
    // The user was asked about a message that may be its copy and said it is not: it goes as it is.
    const bool anyway = message->undecided_copy.has_value();
    if (anyway) {
        message->not_its_copy.push_back(*message->undecided_copy);
        message->undecided_copy.reset();
    }
    const bool maybe_stored = message->delivery == Delivery::unconfirmed && !anyway;
    // Nothing of an attempt the server refused is on the server: a copy of this one comes after what is
    // seen now.
    if (!maybe_stored) begin_attempt(*message);
    message->delivery = Delivery::sending;
    message->failure.clear();
    message->look_first = maybe_stored;
    message->job_running = false;
    const Screen conversation = message->screen;
    outbox.move_to_end(outgoing);
    start_waiting_sends(conversation);
}

void Desktop::take_as_sent(std::uint64_t outgoing) {
    const OutgoingMessage* message = outbox.find(outgoing);
    if (message == nullptr || !message->undecided_copy) return;
    outbox.claim_for_others(*message, *message->undecided_copy);
    outbox.remove(outgoing);
    tell_about_outbox("The message on the server was taken as this one, so it was not sent again");
}

void Desktop::take_back(std::uint64_t outgoing) {
    OutgoingMessage* message = outbox.find(outgoing);
    if (message == nullptr || message->delivery == Delivery::sending || message->delivery == Delivery::checking) return;
    if (!message->is_file() && message->delivery == Delivery::unconfirmed) {
        // The composer must not get back what the server holds: Enter would send it twice.
        message->delivery = Delivery::checking;
        message->look_first = true;
        outbox.note_kept_change();
        start_send_job(*message);
        return;
    }
    put_back_in_composer(outgoing);
}

void Desktop::put_back_in_composer(std::uint64_t outgoing) {
    const OutgoingMessage* message = outbox.find(outgoing);
    if (message == nullptr) return;
    if (!message->is_file()) {
        std::string& draft = drafts[message->screen];
        // Text already in the box stays: the message goes after it on a line of its own.
        draft = draft.empty() ? message->text : draft + "\n" + message->text;
        drafts_put_back.insert(message->screen);
    }
    outbox.remove(outgoing);
}

}  // namespace kestrion::gui
