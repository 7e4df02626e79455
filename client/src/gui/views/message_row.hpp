#pragma once
// One message of a channel or a direct conversation: avatar badge, author and UTC time, the text with
// its links, the attachment line, a "Copy message text" menu and the picture under the row; for one of
// the user's own not yet confirmed, its state and actions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/desktop/texture.hpp"
#include "gui/views/view_colours.hpp"
#include "protocol/records/channel_records.hpp"

namespace kestrion::gui {

struct ViewServices;

// A message of the user's own that the server has not confirmed: `label` stands in place of the time,
// the text is dimmed while it is on its way, and under it come why it did not go and what the user may
// do about it, as buttons.
struct OutgoingState {
    std::string_view label;
    Rgb colour;
    bool on_its_way = false;
    std::string_view reason;
    std::span<const std::string_view> actions;
};

struct MessageRow {
    std::string_view author;
    std::string_view text;
    std::int64_t created_at = 0;
    const protocol::Attachment* attachment = nullptr;
    const Texture* picture = nullptr;   // the attachment's loaded picture, if any
    bool picture_failed = false;
    const OutgoingState* outgoing = nullptr;
    // The author's key, which fills the avatar, and what tells the author apart from another whose name
    // looks the same (told_apart.hpp), drawn beside the name.
    std::string_view author_key = {};
    std::optional<std::string> author_tag = std::nullopt;
};

// Draws the row at the cursor, `index` naming it within the current id scope; `now` is the current
// Unix time, for the time's form. Gives the outgoing action clicked, by its place in `actions`.
std::optional<std::size_t> message(const MessageRow& row, int index, std::int64_t now, ViewServices& services);

// The height `message` takes at the available width, without drawing anything.
float message_height(const MessageRow& row, std::int64_t now, ViewServices& services);

}  // namespace kestrion::gui
