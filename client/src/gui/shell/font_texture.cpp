/*
 * Holds an atlas picture in a GL texture, as one byte of coverage or as RGBA, and fills it from
 * the top down. Storage is made first without contents; repeated calls to `upload_rows` then
 * advance `rows_done_` until the height is reached, from the atlas's own pixels or from coverage
 * read back out of another texture. Single glyphs are written over the same storage. The texture
 * binding is put back after each step, but the pixel alignment is not, so each transfer sets its
 * own.
 */
#include "gui/shell/font_texture.hpp"

#include <algorithm>
#include <vector>

#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

namespace kestrion::gui {
namespace {

constexpr int rgba_bytes = 4;

struct TextureFormat {
    GLint internal_format = GL_RGBA8;
    GLenum format = GL_RGBA;
};

// Anything but four bytes a pixel counts as a single channel.
TextureFormat format_of(int bytes_per_pixel) {
    if (bytes_per_pixel == rgba_bytes) return {GL_RGBA8, GL_RGBA};
    return {GL_R8, GL_RED};
}

// The pixels of a colour copy made at a time (a quarter of a megabyte).
constexpr std::size_t colour_pass_pixels = std::size_t{1} << 16;

// White, with the coverage as its alpha, as the builder writes text into a colour atlas.
void in_colour(const std::uint8_t* coverage, std::size_t pixels, std::vector<std::uint32_t>& white) {
    // The caller's buffer is reused between passes, so a shorter last pass allocates nothing. A
    // coverage of 128 becomes 0x80FFFFFF: white at half alpha.
    white.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) white[i] = IM_COL32(255, 255, 255, coverage[i]);
}

// Keeps the caller's texture binding.
class BoundTexture {
public:
    explicit BoundTexture(GLuint id) {
        // Read before the new bind, or the destructor would restore our own texture.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_);
        glBindTexture(GL_TEXTURE_2D, id);
    }
    BoundTexture(const BoundTexture&) = delete;
    BoundTexture& operator=(const BoundTexture&) = delete;
    ~BoundTexture() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_)); }

private:
    GLint previous_ = 0;
};

}  // namespace

FontTexture::FontTexture(int width, int height, int bytes_per_pixel)
    : width_(width), height_(height), bytes_per_pixel_(bytes_per_pixel) {
    create_texture();
}

void FontTexture::create_texture() {
    glGenTextures(1, &id_);
    const BoundTexture bound(id_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const TextureFormat format = format_of(bytes_per_pixel_);
    // Null data only reserves the storage: its contents are undefined until rows are uploaded.
    glTexImage2D(GL_TEXTURE_2D, 0, format.internal_format, width_, height_, 0, format.format, GL_UNSIGNED_BYTE, nullptr);
    if (bytes_per_pixel_ != rgba_bytes) {
        // Sampling gives red, green and blue as one and takes alpha from the stored byte, so a
        // byte of 255 reads as opaque white.
        const GLint white_with_coverage[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_coverage);
    }
}

FontTexture::FontTexture(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    if (atlas.TexPixelsUseColors) {
        atlas.GetTexDataAsRGBA32(&pixels, &width_, &height_);
        bytes_per_pixel_ = rgba_bytes;
    } else {
        atlas.GetTexDataAsAlpha8(&pixels, &width_, &height_);
    }
    if (pixels == nullptr) return;   // no picture: the back end's own texture stays
    // Borrowed, not copied: the atlas must keep its pixels until the last band has gone up.
    pixels_ = pixels;
    create_texture();
}

std::unique_ptr<FontTexture> FontTexture::coloured_copy(const FontTexture& coverage) {
    // The constructor is private, so `make_unique` cannot reach it. `rows_done_` starts at zero,
    // so the copy goes up from its first row.
    auto copy = std::unique_ptr<FontTexture>(new FontTexture(coverage.width_, coverage.height_, rgba_bytes));
    copy->coverage_.resize(static_cast<std::size_t>(coverage.width_) * static_cast<std::size_t>(coverage.height_));
    if (coverage.id_ != 0 && !copy->coverage_.empty()) {
        const BoundTexture bound(coverage.id_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Reads the stored red channel, as the swizzle applies only to sampling. Glyphs written
        // into the texture since its upload come along.
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, copy->coverage_.data());
    }
    return copy;
}

FontTexture::~FontTexture() {
    if (id_ != 0) glDeleteTextures(1, &id_);
}

bool FontTexture::upload_rows(std::size_t bytes) {
    if (id_ == 0 || rows_done_ >= height_) return true;
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(bytes_per_pixel_);
    // At least one row, so a small budget still advances, and no more than remain. With RGBA rows
    // 1,024 pixels wide (4,096 bytes), a budget of 1,048,576 gives 256 rows; a budget of 100 gives
    // one. The early return above keeps the upper bound at one or more.
    const int rows = static_cast<int>(std::clamp<std::size_t>(bytes / row_bytes, 1, static_cast<std::size_t>(height_ - rows_done_)));
    const BoundTexture bound(id_);
    // One-byte rows are packed without padding; under GL's default alignment of four, a width not
    // divisible by four would shear the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, bytes_per_pixel_ == rgba_bytes ? rgba_bytes : 1);
    if (!coverage_.empty()) {
        // A few rows at a time through one small buffer: a band's worth of fresh memory costs more in
        // page faults than its copy.
        const int rows_a_pass = std::max(1, static_cast<int>(colour_pass_pixels / static_cast<std::size_t>(width_)));
        std::vector<std::uint32_t> pass;
        for (int row = rows_done_; row < rows_done_ + rows; row += rows_a_pass) {
            // The last pass may be short: at a width of 1,024 a pass is 64 rows, so a band of 100
            // goes up as 64 and then 36.
            const int taken = std::min(rows_a_pass, rows_done_ + rows - row);
            const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(width_);
            in_colour(coverage_.data() + first, static_cast<std::size_t>(taken) * static_cast<std::size_t>(width_), pass);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, width_, taken, GL_RGBA, GL_UNSIGNED_BYTE, pass.data());
        }
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, rows_done_, width_, rows, format_of(bytes_per_pixel_).format,
                        GL_UNSIGNED_BYTE, pixels_ + static_cast<std::size_t>(rows_done_) * row_bytes);
    }
    rows_done_ += rows;
    if (rows_done_ < height_) return false;
    coverage_ = {};
    return true;
}

// Takes tightly packed coverage whichever format the texture has, widening it to white pixels for
// a colour one.
void FontTexture::write_coverage(int x, int y, int width, int height, const std::uint8_t* coverage) const {
    if (id_ == 0 || width <= 0 || height <= 0) return;
    if (holds_colour()) {
        std::vector<std::uint32_t> white;
        in_colour(coverage, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), white);
        write_colour(x, y, width, height, white.data());
        return;
    }
    const BoundTexture bound(id_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RED, GL_UNSIGNED_BYTE, coverage);
}

void FontTexture::write_colour(int x, int y, int width, int height, const std::uint32_t* pixels) const {
    // A one-byte texture has nowhere to put colour, so the picture is dropped without a sign; the
    // caller checks `holds_colour` first.
    if (id_ == 0 || !holds_colour() || width <= 0 || height <= 0) return;
    const BoundTexture bound(id_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, rgba_bytes);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

void FontTexture::use_for(ImFontAtlas& atlas) const {
    if (id_ == 0) return;
    // The back end's own texture goes; it no longer knows of one, so its shutdown leaves ours alone.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    // Set after the back end's texture is destroyed, since that call clears the texture id of
    // ImGui's current atlas.
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id_)));
}

}  // namespace kestrion::gui
