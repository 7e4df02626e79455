/*
 * Recognises an image by its leading bytes, runs the matching decoder and names the format in the
 * error if that fails. decode_picture sniffs first and then dispatches through decode_as, so no
 * file name or declared type plays a part. The decoders in turn call check_picture_size with the
 * dimensions they read, which gives all formats the same limits.
 */
#include "gui/desktop/picture/picture.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "gui/desktop/picture/format_decoders.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

// The length test comes first so that short input is never read past its end. The cast matters
// where char is signed: '\x89' would be -119 there and never equal the byte 137.
bool starts_with(ByteView bytes, std::string_view magic, std::size_t offset = 0) {
    return bytes.size() >= offset + magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
}

std::string_view format_name(PictureFormat format) {
    switch (format) {
        case PictureFormat::png: return "PNG";
        case PictureFormat::jpeg: return "JPEG";
        case PictureFormat::gif: return "GIF";
        case PictureFormat::webp: return "WebP";
    }
    return "unknown";
}

DecodedPicture decode_as(PictureFormat format, ByteView bytes) {
    switch (format) {
        case PictureFormat::png: return picture_formats::decode_png(bytes);
        case PictureFormat::jpeg: return picture_formats::decode_jpeg(bytes);
        case PictureFormat::gif: return picture_formats::decode_gif(bytes);
        case PictureFormat::webp: return picture_formats::decode_webp(bytes);
    }
    throw Error("unrecognised image format");
}

}  // namespace

std::optional<PictureFormat> sniff_picture_format(ByteView bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return PictureFormat::png;
    if (starts_with(bytes, "\xff\xd8\xff")) return PictureFormat::jpeg;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return PictureFormat::gif;
    constexpr std::size_t riff_type_offset = 8;
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", riff_type_offset)) return PictureFormat::webp;
    return std::nullopt;
}

DecodedPicture decode_picture(ByteView bytes) {
    const std::optional<PictureFormat> format = sniff_picture_format(bytes);
    if (!format) throw Error("unrecognised image format");
    try {
        return decode_as(*format, bytes);
    } catch (const picture_formats::PictureTooLarge&) {
        // This handler has to stand before the catch-all, which would otherwise add the format to
        // the size error.
        throw;
    } catch (...) {
        throw_with_context(fmt::format("invalid {} image", format_name(*format)));
    }
}

namespace picture_formats {

void check_picture_size(std::size_t width, std::size_t height) {
    // The limit itself is allowed: 4096 passes, 4097 does not. Size is tested first, so 5000 by 0
    // counts as too large.
    if (width > max_picture_side || height > max_picture_side) throw PictureTooLarge();
    if (width == 0 || height == 0) throw Error("image has no pixels");
}

}  // namespace picture_formats
}  // namespace kestrion::gui
