// giflib, record by record: only the first image is read (a row at a time), so the frames of an
// animation after it are never touched, however many there are.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <gif_lib.h>

#include "gui/desktop/picture/format_decoders.hpp"

namespace kestrion::gui::picture_formats {
namespace {

// Palette indexes run from 0 to 255, so -1 matches none of them and the pixel loop needs no
// separate flag for "no transparent colour".
constexpr int no_transparency = -1;
constexpr std::uint8_t opaque = 255;

// The read position giflib sees through UserData. The offset grows only by counts already cut to
// what remains, so it never passes bytes.size() and the subtraction in read_memory cannot wrap.
struct MemoryInput {
    ByteView bytes;
    std::size_t offset = 0;
};

// Copies at most what is left and reports that count. With 10 bytes left and 255 wanted it copies
// 10 and returns 10, then 0 on the next call; giflib treats a short count as a read error, so a
// cut-off file fails.
int read_memory(GifFileType* gif, GifByteType* into, int wanted) {
    auto& input = *static_cast<MemoryInput*>(gif->UserData);
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(wanted, 0)),
                                                    input.bytes.size() - input.offset);
    std::memcpy(into, input.bytes.data() + input.offset, count);
    input.offset += count;
    return static_cast<int>(count);
}

struct CloseGif {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};
using GifHandle = std::unique_ptr<GifFileType, CloseGif>;

// GifErrorString returns null for a code it does not know, hence the numbered fallback.
[[noreturn]] void fail(int code) {
    const char* reason = GifErrorString(code);
    throw Error(reason != nullptr ? reason : fmt::format("giflib error {}", code));
}

// Takes the reason from the open handle, so it cannot serve a failed DGifOpen, which yields no
// handle and reports through its own error argument.
void check(const GifHandle& gif, int result) {
    if (result == GIF_ERROR) fail(gif->Error);
}

// The transparent colour of the graphic control extension that precedes the image, if it names one.
void read_extension(const GifHandle& gif, int& transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    check(gif, DGifGetExtension(gif.get(), &code, &block));
    constexpr int control_block_size = 4;
    constexpr GifByteType has_transparency = 0x01;
    // Runs to the null block for extensions of other kinds too, because the next record can be
    // read only once this one's blocks are consumed.
    while (block != nullptr) {
        // block[0] holds the length of the data that follows, so a length of at least 4 is what
        // makes block[4] readable.
        if (code == GRAPHICS_EXT_FUNC_CODE && block[0] >= control_block_size) {
            // A later control block without the flag clears an earlier index: flag set with
            // block[4] at 7 gives 7, flag clear gives -1.
            transparent = (block[1] & has_transparency) != 0 ? block[4] : no_transparency;
        }
        check(gif, DGifGetExtensionNext(gif.get(), &block));
    }
}

// Rows in the order an interlaced image sends them: four passes over every 8th, 8th, 4th and 2nd row.
std::size_t interlaced_row(std::size_t sent, std::size_t height) {
    constexpr std::array<std::size_t, 4> starts{0, 4, 2, 1};
    constexpr std::array<std::size_t, 4> steps{8, 8, 4, 2};
    for (std::size_t pass = 0; pass < starts.size(); ++pass) {
        // Rounds up the rows in this pass. A height of 10 gives 2, 1, 2 and 5, so the row sent
        // fourth (sent = 3) skips the first two passes and lands on row 2. The start test keeps
        // the unsigned subtraction from wrapping in images too short for the pass.
        const std::size_t rows = starts[pass] < height ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
        if (sent < rows) return starts[pass] + sent * steps[pass];
        sent -= rows;
    }
    // Reached only when sent is not below height, since the four passes together cover each row
    // once.
    return height;
}

// The first frame drawn onto the logical screen at its offset; what it leaves uncovered stays transparent.
void read_first_image(const GifHandle& gif, int transparent, DecodedPicture& picture) {
    check(gif, DGifGetImageDesc(gif.get()));
    const GifImageDesc& frame = gif->Image;
    // The frame carries its own size, separate from the screen's, so it is checked again before it
    // sizes the line buffer.
    if (frame.Width <= 0 || frame.Height <= 0) throw Error("image has no pixels");
    check_picture_size(static_cast<std::size_t>(frame.Width), static_cast<std::size_t>(frame.Height));
    // A frame's own colour table takes precedence over the one shared by the file.
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (colours == nullptr) throw Error("image has no colour table");

    const auto width = static_cast<std::size_t>(frame.Width);
    const auto height = static_cast<std::size_t>(frame.Height);
    Bytes line(width);
    for (std::size_t sent = 0; sent < height; ++sent) {
        // Rows come strictly in sequence, so each is read before the test that may drop it for
        // lying below the screen.
        check(gif, DGifGetLine(gif.get(), line.data(), frame.Width));
        const std::size_t row = frame.Interlace ? interlaced_row(sent, height) : sent;
        const std::size_t y = static_cast<std::size_t>(frame.Top) + row;
        if (y >= picture.height) continue;
        for (std::size_t column = 0; column < width; ++column) {
            const std::size_t x = static_cast<std::size_t>(frame.Left) + column;
            const int index = line[column];
            // Skipped pixels keep the zeroes from decode_gif and so stay transparent; the bounds
            // tests also keep the write inside the buffer and the lookup inside the table.
            if (x >= picture.width || index == transparent || index >= colours->ColorCount) continue;
            const GifColorType& colour = colours->Colors[index];
            std::uint8_t* pixel = picture.rgba.data() + (y * picture.width + x) * rgba_components;
            pixel[0] = colour.Red;
            pixel[1] = colour.Green;
            pixel[2] = colour.Blue;
            pixel[3] = opaque;
        }
    }
}

}  // namespace

DecodedPicture decode_gif(ByteView bytes) {
    // Declared before the handle so that it is destroyed after it, as giflib keeps a pointer to
    // it.
    MemoryInput input{bytes};
    int open_error = 0;
    GifHandle gif(DGifOpen(&input, read_memory, &open_error));
    if (!gif) fail(open_error);
    check_picture_size(static_cast<std::size_t>(std::max(gif->SWidth, 0)),
                       static_cast<std::size_t>(std::max(gif->SHeight, 0)));

    DecodedPicture picture{static_cast<std::size_t>(gif->SWidth), static_cast<std::size_t>(gif->SHeight), {}};
    int transparent = no_transparency;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        check(gif, DGifGetRecordType(gif.get(), &record));
        if (record == EXTENSION_RECORD_TYPE) {
            read_extension(gif, transparent);
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            // Allocated only once an image record turns up, so a file without one costs no pixel
            // memory. Zero in all four channels is full transparency.
            picture.rgba.assign(picture.width * picture.height * rgba_components, 0);
            read_first_image(gif, transparent, picture);
            return picture;
        } else if (record == TERMINATE_RECORD_TYPE) {
            throw Error("file holds no image");
        }
    }
}

}  // namespace kestrion::gui::picture_formats
