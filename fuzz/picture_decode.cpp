// Attachment bytes as the picture job decodes them, from whatever server sent them. Must never crash,
// leak, read out of bounds or throw anything but a refusal, and a picture it returns must hold exactly
// its pixels, within the side limit.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "gui/desktop/picture/picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrion::fuzz::refusals_allowed([&] {
        const kestrion::gui::DecodedPicture picture = kestrion::gui::decode_picture(kestrion::fuzz::bytes_of(data, size));
        kestrion::fuzz::check(picture.width >= 1 && picture.width <= kestrion::gui::max_picture_side,
                              "width within the limit");
        kestrion::fuzz::check(picture.height >= 1 && picture.height <= kestrion::gui::max_picture_side,
                              "height within the limit");
        kestrion::fuzz::check(picture.rgba.size() == picture.width * picture.height * 4, "four bytes per pixel");
    });
    return 0;
}
