#pragma once
// The line under a message that names its attachment.

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The size a picture of `width` by `height` pixels is drawn at under a message: at most 560 points (or
// the available width) wide and 360 high, never enlarged. Nothing for a picture with no pixels.
struct PictureSize {
    float width = 0, height = 0;
};
std::optional<PictureSize> picture_draw_size(std::size_t width, std::size_t height, float available_width);

AttachmentLine attachment_line(const protocol::Attachment& attachment, bool picture_failed, bool picture_loaded);

}  // namespace kestrion::gui
