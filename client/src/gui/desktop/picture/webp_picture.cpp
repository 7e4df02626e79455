// libwebp: a still picture decodes straight into our buffer; an animation goes through the demuxer's
// frame decoder, which composes the first frame onto the canvas. Both sizes come from the container
// header before anything is allocated.
#include <memory>

#include <fmt/format.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "gui/desktop/picture/format_decoders.hpp"

namespace kestrion::gui::picture_formats {
namespace {

struct DeleteAnimationDecoder {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// Expects a size that check_picture_size has accepted. The decoder sits in a unique_ptr, so the
// throws after its creation still release it.
DecodedPicture decode_first_frame(ByteView bytes, std::size_t width, std::size_t height) {
    WebPAnimDecoderOptions options;
    // Fills in the defaults as well as comparing versions, so it must run before the fields below
    // are set.
    if (!WebPAnimDecoderOptionsInit(&options)) throw Error("libwebp version mismatch");
    options.color_mode = MODE_RGBA;   // straight alpha; MODE_rgbA would be premultiplied
    options.use_threads = 0;
    // Only points at the input, which therefore has to stay valid for as long as the decoder
    // lives.
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPAnimDecoder, DeleteAnimationDecoder> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) throw Error("cannot read the animation");
    WebPAnimInfo info{};
    // The copy at the end takes width * height * 4 bytes from a frame of canvas size, so a smaller
    // canvas than the header promised would make it read past the frame.
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != width || info.canvas_height != height) {
        throw Error("animation canvas does not match its header");
    }
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp)) throw Error("cannot decode the first frame");
    // The frame belongs to the decoder, so its pixels are copied out before the decoder is deleted
    // on return.
    return DecodedPicture{width, height, Bytes(frame, frame + width * height * rgba_components)};
}

}  // namespace

DecodedPicture decode_webp(ByteView bytes) {
    WebPBitstreamFeatures features{};
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) throw Error(fmt::format("cannot read the header (status {})", static_cast<int>(status)));
    check_picture_size(static_cast<std::size_t>(features.width), static_cast<std::size_t>(features.height));
    const auto width = static_cast<std::size_t>(features.width);
    const auto height = static_cast<std::size_t>(features.height);
    // WebPDecodeRGBAInto handles still pictures only, so animations must branch off here.
    if (features.has_animation) return decode_first_frame(bytes, width, height);

    DecodedPicture picture{width, height, Bytes(width * height * rgba_components)};
    // With sides capped at 4096 the stride is at most 16384, well within an int.
    const int stride = static_cast<int>(width * rgba_components);
    // Passing the buffer's size lets libwebp refuse to write beyond it; a null result covers
    // damaged data as well.
    if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), picture.rgba.data(), picture.rgba.size(), stride) == nullptr) {
        throw Error("cannot decode the picture");
    }
    return picture;
}

}  // namespace kestrion::gui::picture_formats
