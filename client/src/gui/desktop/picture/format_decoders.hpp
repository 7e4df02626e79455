#pragma once
// One decoder per format, behind decode_picture. Each throws Error with the library's own reason; the
// front adds which format it was.

#include <cstddef>

#include "gui/desktop/picture/picture.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui::picture_formats {

// Every decoder hands out 8-bit red, green, blue and alpha.
constexpr std::size_t rgba_components = 4;

// Passed on by the front unwrapped, so the reason reads the same whatever the format.
class PictureTooLarge : public Error {
public:
    PictureTooLarge() : Error("image is too large") {}
};

// Throws "image is too large" for a side over max_picture_side and "image has no pixels" for an empty one.
void check_picture_size(std::size_t width, std::size_t height);

DecodedPicture decode_png(ByteView bytes);
DecodedPicture decode_jpeg(ByteView bytes);
DecodedPicture decode_gif(ByteView bytes);
DecodedPicture decode_webp(ByteView bytes);

}  // namespace kestrion::gui::picture_formats
