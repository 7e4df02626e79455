/*
 * Chooses the one line of text and colour that stand for an attachment in its present state, and
 * scales pictures to fit.
 */
#include "gui/views/attachment_line.hpp"

#include <algorithm>

#include "gui/text/shown_names.hpp"

namespace kestrion::gui {
namespace {

constexpr float picture_max_width = 560;
constexpr float picture_max_height = 360;

}  // namespace

// Adding 1023 before dividing could overflow near the 64-bit limit; testing the remainder cannot.
// 1025 bytes give 2, 0 gives 0.
std::uint64_t size_in_kib(std::uint64_t bytes) { return bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0); }

std::optional<PictureSize> picture_draw_size(std::size_t width, std::size_t height, float available_width) {
    if (width == 0 || height == 0) return std::nullopt;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const float by_width = std::min(std::max(available_width, 0.0f), picture_max_width) / w;
    // One scale for both sides keeps the proportions: 1120 by 1440 with 800 available takes the
    // least of 0.5, 0.25 and 1, so 280 by 360.
    const float scale = std::min({by_width, picture_max_height / h, 1.0f});
    return PictureSize{w * scale, h * scale};
}

bool is_picture(const protocol::Attachment& attachment) { return attachment.content_type.starts_with("image/"); }

AttachmentLine attachment_line(const protocol::Attachment& attachment, bool picture_failed, bool picture_loaded) {
    // The file name as its letters stand, its direction controls marked: the classic spoof turns "gnp.exe"
    // into "exe.png".
    const auto name = file_name_as_shown(attachment.filename);
    // Expiry and failure are tested before loading, or a failed picture would stay "Loading
    // image…".
    if (attachment.expired) return {false, "◇  " + name + " · expired", colour::muted_text};
    if (picture_failed) return {false, "◇  " + name + " · unavailable", colour::warning};
    if (is_picture(attachment) && !picture_loaded) return {true, "Loading image…", colour::muted_text};
    return {false, "◇  " + name + " · " + std::to_string(size_in_kib(attachment.size)) + " KiB", colour::muted_text};
}

}  // namespace kestrion::gui
