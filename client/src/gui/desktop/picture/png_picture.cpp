// libpng's simplified reading interface: it keeps libpng's longjmp error handling inside the library
// and converts every colour type and bit depth to 8-bit sRGB RGBA with straight alpha.
#include <png.h>

#include "gui/desktop/picture/format_decoders.hpp"

namespace kestrion::gui::picture_formats {
namespace {

class PngImage {
public:
    PngImage() {
        image_.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image_); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;

    png_image& get() { return image_; }

    [[noreturn]] void fail() const { throw Error(image_.message[0] != '\0' ? image_.message : "libpng failed"); }

private:
    png_image image_{};
};

}  // namespace

DecodedPicture decode_png(ByteView bytes) {
    PngImage image;
    if (png_image_begin_read_from_memory(&image.get(), bytes.data(), bytes.size()) == 0) image.fail();
    check_picture_size(image.get().width, image.get().height);

    image.get().format = PNG_FORMAT_RGBA;
    // Without this, libpng reads 16-bit samples as linear light and brightens them on the way to 8-bit
    // sRGB; every common encoder writes them gamma-encoded, like the 8-bit ones.
    image.get().flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    DecodedPicture picture{image.get().width, image.get().height, {}};
    picture.rgba.resize(PNG_IMAGE_SIZE(image.get()));
    if (png_image_finish_read(&image.get(), nullptr, picture.rgba.data(), 0, nullptr) == 0) image.fail();
    return picture;
}

}  // namespace kestrion::gui::picture_formats
