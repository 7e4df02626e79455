#pragma once
// Attachment pictures: the format told by the bytes themselves, then one still picture decoded to
// straight (not premultiplied) RGBA with 8 bits per channel, rows from the top. Every input comes from
// the network, so each decoder reads the size from the header first and refuses a picture over
// max_picture_side on either side before it allocates any pixel memory.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "protocol/core/bytes.hpp"

namespace kestrion::gui {

// Bounds the pixels one result hands the UI thread to 64 MiB.
inline constexpr std::size_t max_picture_side = 4096;

enum class PictureFormat { png, jpeg, gif, webp };

// By the magic bytes: PNG's signature, JPEG's start-of-image marker, "GIF87a"/"GIF89a", and a RIFF
// container of type "WEBP".
std::optional<PictureFormat> sniff_picture_format(ByteView bytes);

struct DecodedPicture {
    std::size_t width = 0;
    std::size_t height = 0;
    Bytes rgba;   // width * height * 4 bytes
};

// The picture, or the first frame of an animated one. Throws Error: "unrecognised image format",
// "image is too large", or "invalid {format} image" with the library's reason as cause.
DecodedPicture decode_picture(ByteView bytes);

}  // namespace kestrion::gui
