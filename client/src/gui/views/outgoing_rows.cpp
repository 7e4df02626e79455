#include "gui/views/outgoing_rows.hpp"

#include <array>
#include <functional>
#include <string_view>

#include "gui/desktop/desktop.hpp"
#include "gui/views/message_row.hpp"
#include "gui/views/view_services.hpp"

namespace kestrion::gui {
namespace {

// The author the rows show where the channel has no message of the user's yet to take the name from
// (and in a direct conversation, whose own messages show so).
constexpr std::string_view own_author = "You";
constexpr std::string_view send_again_label = "Send again";
constexpr std::array<std::string_view, 2> text_actions{send_again_label, "Edit"};
constexpr std::array<std::string_view, 2> file_actions{send_again_label, "Remove"};
// Rows are named apart from the list's, whose ids are list indices.
constexpr int first_row_id = 1 << 30;

OutgoingState state_of(const OutgoingMessage& message) {
    const std::span<const std::string_view> actions = message.is_file() ? std::span(file_actions) : std::span(text_actions);
    switch (message.delivery) {
        case Delivery::sending:
            return {"Sending…", colour::muted_text, true, {}, {}};
        case Delivery::checking:
            return {"Checking…", colour::muted_text, true, {}, {}};
        case Delivery::unconfirmed:
            return {"May not have been sent", colour::status_text, false, message.failure, actions};
        case Delivery::failed:
            break;
    }
    return {"Not sent", colour::warning, false, message.failure, actions};
}

// What a row is drawn from; the attachment stands for the chosen file.
struct RowOf {
    OutgoingState state;
    protocol::Attachment file;
    MessageRow row;

    RowOf(const OutgoingMessage& message, std::string_view author) : state(state_of(message)) {
        row = {author, message.text, message.began_at};
        row.outgoing = &state;
        if (message.is_file()) {
            file.filename = message.file.filename().string();
            file.size = message.file_bytes;
            row.attachment = &file;
        }
    }
    RowOf(const RowOf&) = delete;
    RowOf& operator=(const RowOf&) = delete;
};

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

OutgoingRows::OutgoingRows(const Desktop& desktop, const Screen& conversation) {
    for (const OutgoingMessage& message : desktop.outbox.messages()) {
        if (message.screen == conversation) messages_.push_back(&message);
    }
    if (!messages_.empty()) author_ = own_name_in(desktop, conversation);
}

float OutgoingRows::height(ViewServices& services) const {
    float total = 0;
    for (const OutgoingMessage* message : messages_) total += message_height(RowOf(*message, author_).row, 0, services);
    return total;
}

void OutgoingRows::draw(Desktop& desktop, ViewServices& services) const {
    // What a click asks is done after the rows are drawn: it changes the outbox they are drawn from.
    std::function<void()> asked;
    for (std::size_t index = 0; index < messages_.size(); ++index) {
        const OutgoingMessage& message = *messages_[index];
        const RowOf shown(message, author_);
        const auto clicked = gui::message(shown.row, first_row_id + static_cast<int>(index), 0, services);
        if (!clicked) continue;
        const std::uint64_t number = message.number;
        if (*clicked == 0) {
            asked = [&desktop, number] { desktop.send_again(number); };
        } else {
            asked = [&desktop, number] { desktop.take_back(number); };
        }
    }
    if (asked) asked();
}

}  // namespace kestrion::gui
