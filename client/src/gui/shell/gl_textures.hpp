#pragma once
// Attachment pictures as OpenGL textures. Made and released on the UI thread, where the GL context is.

#include "gui/desktop/texture.hpp"

namespace kestrion::gui {

class GlTextureFactory final : public TextureFactory {
public:
    // Throws Error when the picture is empty or larger than the GPU takes.
    std::shared_ptr<Texture> create_texture(const std::string& name, std::size_t width, std::size_t height) override;
    // Throws Error when the rows do not fit the texture.
    void fill_rows(Texture& texture, std::size_t first_row, std::span<const std::uint8_t> rgba) override;
};

}  // namespace kestrion::gui
