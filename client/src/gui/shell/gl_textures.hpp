#pragma once
// Attachment pictures as OpenGL textures. Made and released on the UI thread, where the GL context is.

#include "gui/desktop/texture.hpp"

namespace kestrion::gui {

class GlTextureFactory final : public TextureFactory {
public:
    // Throws Error when the picture is empty, larger than the GPU takes, or not width * height * 4 bytes.
    std::shared_ptr<Texture> create_texture(const std::string& name, std::size_t width, std::size_t height,
                                            std::span<const std::uint8_t> rgba) override;
};

}  // namespace kestrion::gui
