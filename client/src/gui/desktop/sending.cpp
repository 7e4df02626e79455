// Sending what the user wrote or attached: the composer's draft as a message, a chosen file as an
// attachment message of its own. Each goes into the outbox first and leaves it with the server's answer;
// one that did not go stays there to be sent again or taken back. The texts of one conversation go one
// at a time, in the order they were typed, so that every member reads them in that order.
#include <algorithm>
#include <chrono>
#include <functional>

#include <fmt/format.h>

#include "api/bounded_requests.hpp"
#include "api/endpoint_paths.hpp"
#include "api/request.hpp"
#include "api/request_not_sent.hpp"
#include "api/status_error.hpp"
#include "api/upload.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/message_pages.hpp"
#include "gui/desktop/stored_copy.hpp"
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
// How long an attempt that nothing places waits for the conversation's newest message before it posts
// unplaced: the send must not wait behind a server slow to give pages.
constexpr std::chrono::milliseconds placing_read_limit{2000};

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

// Told by a send job, on its thread, where the attempt it makes begins.
using PlacementReport = std::function<void(ResultData::AttemptPlaced)>;

// One attempt to deliver an outgoing message. Its failure hands the message back to the outbox, saying
// whether the server may hold it: only the post can leave it stored, and a look for a stored copy that
// fails leaves the earlier attempt as uncertain as it was.
//
// An attempt that nothing places (no page of its conversation had come, no post had been answered) could
// not be told from an older message of the same words, were its answer lost: its job first asks the
// server for the conversation's newest message, and reports where the attempt begins before it posts,
// so the outbox and the file of unsent messages keep it for any later look. The read comes before the
// post on the server's timeline, so whatever it says is older than any copy. A read that fails, or gives
// no answer within its own bound (the reads of a slow server never hold up a send), leaves the attempt
// unplaced, and the post goes all the same: the answer to a later post places it then, on the stamping
// clock, while this run lasts (Desktop::place_by_the_servers_clock).
template <typename Record>
class SendJob final : public JobAction {
public:
    SendJob(OutgoingMessage message, std::optional<std::unordered_set<Uuid>> claimed, SendPurpose purpose,
            PlacementReport report_placement)
        : message_(std::move(message)),
          claimed_(std::move(claimed)),
          purpose_(purpose),
          report_placement_(std::move(report_placement)) {}

    ResultData run(const rest::HttpClient& client, const SigningKey& key, const std::string& base_url) override {
        using Kind = Conversation<Record>;
        const Uuid& conversation = message_.screen.id;
        const std::string messages_path = Kind::messages_path(conversation);
        if (report_placement_) place_by_newest(client, key, base_url, messages_path);
        if (claimed_) {
            step_ = Step::looking;
            if (auto copy = look_for_copy(client, key, base_url, messages_path)) {
                // With nothing placing the attempt, an older message of the same words may be what was
                // found: taking it would count a message that never reached the server as sent.
                if (!message_.start_known()) {
                    copy_untold_ = true;
                    throw Error("could not tell it from an earlier message of yours with the same words");
                }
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
        error.send_failure = SendFailure{message_.number, maybe_stored, copy_untold_};
    }

private:
    enum class Step : std::uint8_t { looking, uploading, posting };

    // The server's copy of the message, read back page by page from the newest until the pages reach
    // the point where its attempt began (the conversation's start, where nothing tells that point): the
    // first copy after it is the message's.
    std::optional<Record> look_for_copy(const rest::HttpClient& client, const SigningKey& key,
                                        const std::string& base_url, const std::string& messages_path) const {
        const std::string own_key = key.public_key_text();
        std::optional<Record> copy;
        std::optional<Uuid> before;
        for (std::size_t read = 0; read < max_stored_copy_pages; ++read) {
            auto page = Desktop::api<std::vector<Record>>(
                client, key, base_url, rest::Method::get,
                rest::message_list_path(messages_path, rest::message_query::Page{stored_copy_page_size, before}));
            const bool reaches_oldest = page.size() < stored_copy_page_size;
            page = kept_page(std::move(page), message_.screen.id, stored_copy_page_size);
            const CopyFinder<Record> finder(page, own_key);
            // An older page's copy is an earlier one.
            if (const Record* found = finder.find(message_, *claimed_)) copy = *found;
            if (finder.reaches_start_of(message_, reaches_oldest)) return copy;
            before = page.front().id;
        }
        throw Error(fmt::format("could not find out whether it reached the server: more than {} messages came after it",
                                max_stored_copy_pages * stored_copy_page_size));
    }

    void place_by_newest(const rest::HttpClient& client, const SigningKey& key, const std::string& base_url,
                         const std::string& messages_path) const {
        const std::string newest_path = rest::message_list_path(messages_path, rest::message_query::Newest{});
        std::vector<Record> newest;
        const auto read = [&](const rest::HttpClient& bounded) -> boost::asio::awaitable<void> {
            newest = co_await rest::request<std::vector<Record>>(bounded, key, rest::Method::get, base_url, newest_path);
        };
        try {
            Desktop::run_on_own_runtime([&]() -> boost::asio::awaitable<void> {
                co_await rest::run_within(placing_read_limit, client, read);
            });
        } catch (...) {
            return;
        }
        ResultData::AttemptPlaced placed{.outgoing = message_.number, .began_empty = newest.empty()};
        // A server that sent only another conversation's messages told nothing of this one.
        const auto kept = kept_page(std::move(newest), message_.screen.id, 1);
        if (!kept.empty()) {
            placed.after = kept.back().id;
            placed.began_stamp = kept.back().created_at;
        }
        if (placed.after || placed.began_empty) report_placement_(std::move(placed));
    }

    OutgoingMessage message_;
    // Set when an earlier attempt may have been stored: the server's messages other outgoing ones stand for.
    std::optional<std::unordered_set<Uuid>> claimed_;
    SendPurpose purpose_;
    // Set when nothing places the attempt: it is placed by a read of its own first.
    PlacementReport report_placement_;
    Step step_ = Step::posting;
    bool copy_untold_ = false;
};

// Where a copy of a message sent now would come in a conversation's list: after its newest message, or
// anywhere when a page has found it empty; nothing is known of a list no page has placed. It is stamped
// no earlier than that newest message, nor than the server's stamping clock reads now (`server_now`,
// when an answer has told it).
template <typename List>
void place_in(OutgoingMessage& message, const Screen& shown, const List& shown_list,
              const std::unordered_map<Uuid, List>& cache, std::optional<std::int64_t> server_now) {
    const List* list = &shown_list;
    if (message.screen != shown) {
        const auto entry = cache.find(message.screen.id);
        list = entry == cache.end() ? nullptr : &entry->second;
    }
    const bool newest_known = list && !list->empty();
    message.after = newest_known ? std::optional(list->back().id) : std::nullopt;
    message.began_empty = list && list->known() && list->empty();
    message.began_stamp = server_now;
    if (newest_known) {
        const std::int64_t newest = list->back().created_at;
        message.began_stamp = server_now ? std::max(*server_now, newest) : newest;
    }
}

bool is_twin(const OutgoingMessage& one, const OutgoingMessage& other) {
    return one.number != other.number && one.text == other.text && one.file.filename() == other.file.filename();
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
    std::optional<std::unordered_set<Uuid>> claimed;
    if (message.look_first) claimed = outbox.claimed();
    const SendPurpose purpose = message.delivery == Delivery::checking ? SendPurpose::look_only : SendPurpose::deliver;
    PlacementReport report_placement;
    // Only where nothing of an earlier attempt may be stored: a read now could find its copy newest.
    if (!message.look_first && !message.start_known()) {
        report_placement = [sender = result_sender, gui = services.gui](ResultData::AttemptPlaced placed) mutable {
            sender.send(std::move(placed));
            gui->request_repaint();
        };
    }
    // A file may take minutes to upload: it waits for a transfer thread, never holding up a send.
    const JobPlace place{.lane = message.is_file() ? JobLane::transfers : JobLane::user};
    if (message.screen.is_channel()) {
        start_job(std::make_unique<SendJob<protocol::Message>>(message, std::move(claimed), purpose,
                                                               std::move(report_placement)),
                  place);
    } else {
        start_job(std::make_unique<SendJob<protocol::DmMessage>>(message, std::move(claimed), purpose,
                                                                 std::move(report_placement)),
                  place);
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
                return other->answer_due() && is_twin(*message, *other);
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
    // A message whose copy could not be told apart goes again as the user, told so, asks.
    const bool maybe_stored = message->delivery == Delivery::unconfirmed && !message->copy_untold;
    // Nothing of an attempt the server refused is on the server: a copy of this one comes after what is
    // known now.
    if (!maybe_stored) begin_attempt(*message);
    message->delivery = Delivery::sending;
    message->failure.clear();
    message->look_first = maybe_stored;
    message->copy_untold = false;
    message->job_running = false;
    const Screen conversation = message->screen;
    outbox.move_to_end(outgoing);
    start_waiting_sends(conversation);
}

void Desktop::take_back(std::uint64_t outgoing) {
    OutgoingMessage* message = outbox.find(outgoing);
    if (message == nullptr || message->delivery == Delivery::sending || message->delivery == Delivery::checking) return;
    if (!message->is_file() && message->delivery == Delivery::unconfirmed && !message->copy_untold) {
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
