#include "gui/views/outgoing_rows.hpp"

#include <array>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/message_time.hpp"
#include "gui/views/view_colours.hpp"

namespace kestrion::gui {
namespace {

// The author the rows show where the channel has no message of the user's yet to take the name from
// (and in a direct conversation, whose own messages show so).
constexpr std::string_view own_author = "You";
constexpr std::string_view send_again_label = "Send again";
constexpr std::array<std::string_view, 2> text_actions{send_again_label, "Edit"};
constexpr std::array<std::string_view, 2> file_actions{send_again_label, "Remove"};
// A message on the server that may be its copy: the user says whether it is.
constexpr std::array<std::string_view, 2> undecided_actions{"It was sent", "Send anyway"};
constexpr std::size_t it_was_sent = 0;

// "A message of these words is on the server, sent 2026-12-18 03:42:11 UTC, and may be this one".
std::string undecided_reason(const OutgoingMessage& message) {
    const std::string_view what = message.is_file() ? "A file of this name" : "A message of these words";
    const auto sent = message_time_tooltip(message.undecided_copy_at);
    return sent ? fmt::format("{} is on the server, sent {}, and may be this one", what, *sent)
                : fmt::format("{} is on the server and may be this one", what);
}

OutgoingState state_of(const OutgoingMessage& message, std::string_view undecided) {
    const std::span<const std::string_view> actions = message.is_file() ? std::span(file_actions) : std::span(text_actions);
    switch (message.delivery) {
        case Delivery::sending:
            // Its job reads the conversation before anything is posted.
            if (message.look_first) return {"Checking the conversation…", colour::muted_text, true, {}, {}};
            return {"Sending…", colour::muted_text, true, {}, {}};
        case Delivery::checking:
            return {"Checking the conversation…", colour::muted_text, true, {}, {}};
        case Delivery::unconfirmed:
            if (message.undecided_copy) return {"May be on the server", colour::status_text, false, undecided, undecided_actions};
            return {"May not have been sent", colour::status_text, false, message.failure, actions};
        case Delivery::failed:
            break;
    }
    return {"Not sent", colour::warning, false, message.failure, actions};
}

// A row's name for the layout, apart from every message id the server gives (version 4 UUIDs).
Uuid row_id(std::uint64_t number) {
    Uuid id;
    for (std::size_t byte = 0; byte < sizeof number; ++byte) id.bytes[15 - byte] = static_cast<std::uint8_t>(number >> (8 * byte));
    return id;
}

// The name the server shows the user's messages in the open channel under, as its newest one has it.
std::string own_name_in(const Desktop& desktop, const Screen& conversation) {
    if (conversation.is_channel() && desktop.screen == conversation) {
        const std::string own_key = desktop.own_public_key();
        const auto& shown = desktop.messages.records();
        for (auto message = shown.rbegin(); message != shown.rend(); ++message) {
            if (message->sender_key == own_key) return message->sender_name;
        }
    }
    return std::string(own_author);
}

}  // namespace

// What a row is drawn from; the attachment stands for the chosen file.
struct OutgoingRows::Shown {
    std::string undecided;
    OutgoingState state;
    protocol::Attachment file;
    MessageRow row;

    Shown(const OutgoingMessage& message, std::string_view author, std::string_view author_key)
        : undecided(message.undecided_copy ? undecided_reason(message) : std::string()),
          state(state_of(message, undecided)) {
        row.author = author;
        row.author_key = author_key;
        row.text = message.text;
        row.created_at = message.began_at;
        row.outgoing = &state;
        if (message.is_file()) {
            file.filename = message.file.filename().string();
            file.size = message.file_bytes;
            row.attachment = &file;
        }
    }
};

OutgoingRows::OutgoingRows(const Desktop& desktop, const Screen& conversation)
    : messages_(desktop.outbox.of(conversation)), version_(desktop.outbox.kept_version()) {
    if (!messages_.empty()) {
        author_ = own_name_in(desktop, conversation);
        author_key_ = desktop.own_public_key();
    }
}

OutgoingRows::~OutgoingRows() = default;

ListAccess OutgoingRows::access() const {
    return {messages_.size(), [this](std::size_t index) { return row_id(messages_[index]->number); },
            [](std::size_t) { return true; }, version_};
}

const MessageRow& OutgoingRows::row(std::size_t index) const {
    auto& shown = shown_[index];
    if (!shown) shown = std::make_unique<Shown>(*messages_[index], author_, author_key_);
    return shown->row;
}

void OutgoingRows::clicked(std::size_t index, std::size_t action) { asked_.emplace(messages_[index]->number, action); }

void OutgoingRows::act(Desktop& desktop) const {
    if (!asked_) return;
    const auto [number, action] = *asked_;
    const OutgoingMessage* message = desktop.outbox.find(number);
    if (message != nullptr && message->undecided_copy) {
        if (action == it_was_sent) {
            desktop.take_as_sent(number);
        } else {
            desktop.send_again(number);
        }
    } else if (action == 0) {
        desktop.send_again(number);
    } else {
        desktop.take_back(number);
    }
}

}  // namespace kestrion::gui
