// libjpeg-turbo reports fatal errors by calling error_exit, which must not return. It longjmps back
// into the two small functions below; they hold no object with a destructor, so nothing is skipped,
// and the pixel buffer lives in the caller's frame.
#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "gui/desktop/picture/format_decoders.hpp"

namespace kestrion::gui::picture_formats {
namespace {

// A progressive file may hold thousands of tiny scans that each cost a pass over the whole picture;
// no real encoder writes more than a few dozen.
constexpr int max_progressive_scans = 500;

struct JpegSession {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf failed{};
    char message[JMSG_LENGTH_MAX] = {};
    bool cmyk = false;
    bool inverted_cmyk = false;
};

JpegSession& session_of(j_common_ptr info) { return *static_cast<JpegSession*>(info->client_data); }

void fail_jpeg(j_common_ptr info) {
    JpegSession& session = session_of(info);
    (*info->err->format_message)(info, session.message);
    std::longjmp(session.failed, 1);
}

// libjpeg pads a file that ends early with grey and calls that a warning; a cut-off download must
// count as failed instead, so that one warning is fatal. The others (stray bytes between markers) are
// what many real cameras write.
void judge_warning(j_common_ptr info, int level) {
    constexpr int warning_level = -1;
    if (level == warning_level && info->err->msg_code == JWRN_JPEG_EOF) fail_jpeg(info);
}

void limit_scans(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > max_progressive_scans) {
        JpegSession& session = session_of(info);
        std::snprintf(session.message, sizeof session.message, "more than %d progressive scans",
                      max_progressive_scans);
        std::longjmp(session.failed, 1);
    }
}

bool read_header(JpegSession& session, ByteView bytes) {
    if (setjmp(session.failed) != 0) return false;
    jpeg_mem_src(&session.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&session.info, TRUE);
    session.cmyk = session.info.jpeg_color_space == JCS_CMYK || session.info.jpeg_color_space == JCS_YCCK;
    // Adobe's encoders, the usual source of CMYK files, store the ink values inverted.
    session.inverted_cmyk = session.cmyk && session.info.saw_Adobe_marker;
    session.info.out_color_space = session.cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    return true;
}

// Each row is decoded straight into its place: both RGBA and CMYK take four bytes per pixel.
bool read_pixels(JpegSession& session, std::uint8_t* rgba, std::size_t stride) {
    if (setjmp(session.failed) != 0) return false;
    jpeg_start_decompress(&session.info);
    while (session.info.output_scanline < session.info.output_height) {
        JSAMPROW row = rgba + static_cast<std::size_t>(session.info.output_scanline) * stride;
        jpeg_read_scanlines(&session.info, &row, 1);
    }
    jpeg_finish_decompress(&session.info);
    return true;
}

void cmyk_to_rgba(Bytes& pixels, bool inverted) {
    for (std::size_t at = 0; at + rgba_components <= pixels.size(); at += rgba_components) {
        unsigned ink[rgba_components];
        for (std::size_t channel = 0; channel < rgba_components; ++channel) {
            const unsigned value = pixels[at + channel];
            ink[channel] = inverted ? value : 255 - value;
        }
        for (int channel = 0; channel < 3; ++channel) {
            pixels[at + static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(ink[channel] * ink[3] / 255);
        }
        pixels[at + 3] = 255;
    }
}

class Decompressor {
public:
    Decompressor() {
        session_.info.err = jpeg_std_error(&session_.errors);
        session_.errors.error_exit = fail_jpeg;
        session_.errors.emit_message = judge_warning;
        jpeg_create_decompress(&session_.info);
        session_.info.client_data = &session_;
        session_.progress.progress_monitor = limit_scans;
        session_.info.progress = &session_.progress;
    }
    ~Decompressor() { jpeg_destroy_decompress(&session_.info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    JpegSession& session() { return session_; }
    [[noreturn]] void fail() const { throw Error(std::string(session_.message)); }

private:
    JpegSession session_;
};

}  // namespace

DecodedPicture decode_jpeg(ByteView bytes) {
    Decompressor decompressor;
    JpegSession& session = decompressor.session();
    if (!read_header(session, bytes)) decompressor.fail();
    check_picture_size(session.info.image_width, session.info.image_height);

    DecodedPicture picture{session.info.image_width, session.info.image_height, {}};
    const std::size_t stride = picture.width * rgba_components;
    picture.rgba.resize(stride * picture.height);
    if (!read_pixels(session, picture.rgba.data(), stride)) decompressor.fail();
    if (session.cmyk) cmyk_to_rgba(picture.rgba, session.inverted_cmyk);
    return picture;
}

}  // namespace kestrion::gui::picture_formats
