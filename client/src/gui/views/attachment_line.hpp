#pragma once
// The line under a message that names its attachment.

#include <cstdint>
#include <string>

#include "gui/views/view_colours.hpp"
#include "protocol/records/channel_records.hpp"

namespace kestrion::gui {

struct AttachmentLine {
    bool loading = false;   // a picture still on its way: a busy row instead of a chip
    std::string text;
    Rgb colour;
};

// The size shown on a chip: whole KiB, rounded up.
std::uint64_t size_in_kib(std::uint64_t bytes);

bool is_picture(const protocol::Attachment& attachment);

AttachmentLine attachment_line(const protocol::Attachment& attachment, bool picture_failed, bool picture_loaded);

}  // namespace kestrion::gui
