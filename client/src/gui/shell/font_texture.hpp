#pragma once
// The font atlas as an OpenGL texture of one byte a pixel. ImGui's OpenGL back end uploads the atlas as
// RGBA although its colour is always white; here only the coverage is stored and the texture unit puts
// white around it (GL_TEXTURE_SWIZZLE_RGBA), so the driver keeps a quarter of the memory (some 8 MB
// less for our fonts under llvmpipe). An atlas with colour glyphs (emoji) goes up as RGBA. Needs the
// window's GL context to be current.

#include <cstdint>

struct ImFontAtlas;

namespace kestrion::gui {

class FontTexture {
public:
    // Replaces the atlas's texture, which the back end made, with the one-byte one.
    explicit FontTexture(ImFontAtlas& atlas);
    FontTexture(const FontTexture&) = delete;
    FontTexture& operator=(const FontTexture&) = delete;
    ~FontTexture();

private:
    unsigned int id_ = 0;
};

}  // namespace kestrion::gui
