/*
 * Reserves an RGBA texture's storage first and fills it afterwards in bands of whole rows, so a
 * picture can be uploaded in pieces. create_texture hands out a shared GlTexture that owns the GL
 * name and deletes it with the last reference; fill_rows works on a Texture through its id and
 * sizes alone. Both leave the 2D target unbound, and both need the GL context current, as does
 * dropping the last reference.
 */
#include "gui/shell/gl_textures.hpp"

#include <GLFW/glfw3.h>

#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

class GlTexture final : public Texture {
public:
    GlTexture(GLuint id, std::size_t width, std::size_t height) : id_(id), width_(width), height_(height) {}
    // A copy would delete the same GL name a second time.
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;
    ~GlTexture() override { glDeleteTextures(1, &id_); }

    std::uintptr_t id() const override { return id_; }
    std::size_t width() const override { return width_; }
    std::size_t height() const override { return height_; }

private:
    GLuint id_;
    std::size_t width_;
    std::size_t height_;
};

constexpr std::size_t texture_bytes_per_pixel = 4;

}  // namespace

std::shared_ptr<Texture> GlTextureFactory::create_texture(const std::string& name, std::size_t width,
                                                          std::size_t height) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // An empty width must not get through: fill_rows divides by the bytes of one row.
    if (width == 0 || height == 0 || width > static_cast<std::size_t>(largest) ||
        height > static_cast<std::size_t>(largest)) {
        throw Error("picture " + name + " cannot be a texture of " + std::to_string(width) + "x" +
                    std::to_string(height));
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // No mipmaps are made, and GL's default minifying filter needs them: without this the texture
    // would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The null pointer reserves storage only; the pixels are undefined until fill_rows has written
    // them.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return std::make_shared<GlTexture>(id, width, height);
}

void GlTextureFactory::fill_rows(Texture& texture, std::size_t first_row, std::span<const std::uint8_t> rgba) {
    const std::size_t row_bytes = texture.width() * texture_bytes_per_pixel;
    // A texture 100 pixels wide has rows of 400 bytes: 1200 bytes are 3 rows, while 1000 leave 200
    // over and are refused.
    const std::size_t rows = rgba.size() / row_bytes;
    if (rgba.size() % row_bytes != 0 || first_row + rows > texture.height())
        throw Error("picture rows do not fit its texture");
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture.id()));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(first_row), static_cast<GLsizei>(texture.width()),
                    static_cast<GLsizei>(rows), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace kestrion::gui
