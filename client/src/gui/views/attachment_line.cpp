#include "gui/views/attachment_line.hpp"

namespace kestrion::gui {

std::uint64_t size_in_kib(std::uint64_t bytes) { return bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0); }

bool is_picture(const protocol::Attachment& attachment) { return attachment.content_type.starts_with("image/"); }

AttachmentLine attachment_line(const protocol::Attachment& attachment, bool picture_failed, bool picture_loaded) {
    const auto& name = attachment.filename;
    if (attachment.expired) return {false, "◇  " + name + " · expired", colour::muted_text};
    if (picture_failed) return {false, "◇  " + name + " · unavailable", colour::warning};
    if (is_picture(attachment) && !picture_loaded) return {true, "Loading image…", colour::muted_text};
    return {false, "◇  " + name + " · " + std::to_string(size_in_kib(attachment.size)) + " KiB", colour::muted_text};
}

}  // namespace kestrion::gui
