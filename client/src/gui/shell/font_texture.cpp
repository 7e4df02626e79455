#include "gui/shell/font_texture.hpp"

#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

namespace kestrion::gui {
namespace {

struct TexturePicture {
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    GLint internal_format = GL_RGBA8;
    GLenum format = GL_RGBA;
    int row_alignment = 4;
};

GLuint upload(const TexturePicture& picture, const GLint* swizzle) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, picture.row_alignment);
    glTexImage2D(GL_TEXTURE_2D, 0, picture.internal_format, picture.width, picture.height, 0, picture.format,
                 GL_UNSIGNED_BYTE, picture.pixels);
    if (swizzle != nullptr) glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return id;
}

}  // namespace

FontTexture::FontTexture(ImFontAtlas& atlas) {
    TexturePicture picture;
    unsigned char* pixels = nullptr;
    const GLint* swizzle = nullptr;
    const GLint white_with_coverage[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    if (atlas.TexPixelsUseColors) {
        atlas.GetTexDataAsRGBA32(&pixels, &picture.width, &picture.height);
    } else {
        atlas.GetTexDataAsAlpha8(&pixels, &picture.width, &picture.height);
        picture.internal_format = GL_R8;
        picture.format = GL_RED;
        picture.row_alignment = 1;
        swizzle = white_with_coverage;
    }
    if (pixels == nullptr) return;   // no picture: the back end's own texture stays
    picture.pixels = pixels;
    id_ = upload(picture, swizzle);

    // The back end's own texture goes; it no longer knows of one, so its shutdown leaves ours alone.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id_)));
}

FontTexture::~FontTexture() {
    if (id_ != 0) glDeleteTextures(1, &id_);
}

}  // namespace kestrion::gui
