#pragma once
// One message of a channel or a direct conversation: avatar badge, author and UTC time, the text with
// its links, the attachment line, a "Copy message text" menu and the picture under the row.

#include <cstdint>
#include <string_view>

#include "gui/desktop/texture.hpp"
#include "protocol/records/channel_records.hpp"

namespace kestrion::gui {

struct ViewServices;

struct MessageRow {
    std::string_view author;
    std::string_view text;
    std::int64_t created_at = 0;
    const protocol::Attachment* attachment = nullptr;
    const Texture* picture = nullptr;   // the attachment's loaded picture, if any
    bool picture_failed = false;
};

// Draws the row at the cursor, `index` naming it within the current id scope; `now` is the current
// Unix time, for the time's form.
void message(const MessageRow& row, int index, std::int64_t now, ViewServices& services);

// The height `message` takes at the available width, without drawing anything.
float message_height(const MessageRow& row, std::int64_t now, ViewServices& services);

}  // namespace kestrion::gui
