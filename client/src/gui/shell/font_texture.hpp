#pragma once
// The font atlas as an OpenGL texture of one byte a pixel. ImGui's OpenGL back end uploads the atlas as
// RGBA although its colour is always white; here only the coverage is stored and the texture unit puts
// white around it (GL_TEXTURE_SWIZZLE_RGBA), so the driver keeps a quarter of the memory (some 8 MB
// less for our fonts under llvmpipe). An atlas with colour glyphs (emoji) goes up as RGBA.
//
// The picture goes up in bands of rows, so that a large atlas (tens of megabytes with thousands of
// extra characters) reaches the driver over several frames instead of holding one up. Needs the
// window's GL context to be current.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/shell/atlas_patches.hpp"

struct ImFontAtlas;

namespace kestrion::gui {

class FontTexture final : public AtlasPicture {
public:
    // A texture of the atlas's size, empty; the atlas keeps its picture until `upload_rows` is done.
    explicit FontTexture(ImFontAtlas& atlas);
    // A texture of one byte a pixel copied into colour (white, with the coverage as its alpha, as the
    // builder writes text into a colour atlas), for the same atlas to take colour glyphs. The copy is
    // read back at once; it goes up in bands as an atlas's picture does.
    static std::unique_ptr<FontTexture> coloured_copy(const FontTexture& coverage);
    FontTexture(const FontTexture&) = delete;
    FontTexture& operator=(const FontTexture&) = delete;
    ~FontTexture() override;

    // Uploads the next rows, about `bytes` of them (a band of at least one row); true once the whole
    // picture is in the texture.
    bool upload_rows(std::size_t bytes);
    // Makes the atlas draw with this texture (the back end's own one goes).
    void use_for(ImFontAtlas& atlas) const;

    // A glyph's picture into the texture once it is up.
    bool holds_colour() const override { return bytes_per_pixel_ == 4; }
    void write_coverage(int x, int y, int width, int height, const std::uint8_t* coverage) const override;
    void write_colour(int x, int y, int width, int height, const std::uint32_t* pixels) const override;

private:
    FontTexture(int width, int height, int bytes_per_pixel);
    void create_texture();

    unsigned int id_ = 0;
    const unsigned char* pixels_ = nullptr;
    std::vector<std::uint8_t> coverage_;   // a copy's picture, one byte a pixel, until it has gone up
    int width_ = 0;
    int height_ = 0;
    int bytes_per_pixel_ = 1;
    int rows_done_ = 0;
};

}  // namespace kestrion::gui
