#pragma once
// GPU textures made from decoded pictures. Created on the UI thread only (the GL context lives there).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kestrion::gui {

// Releases its GPU texture when dropped. A view draws it with ImGui::Image((ImTextureID)(intptr_t)id(), ...).
class Texture {
public:
    virtual ~Texture() = default;
    virtual std::uintptr_t id() const = 0;
    virtual std::size_t width() const = 0;
    virtual std::size_t height() const = 0;
};

class TextureFactory {
public:
    virtual ~TextureFactory() = default;
    // `rgba` holds width * height pixels of 4 bytes (red, green, blue, straight alpha), rows top to
    // bottom. Linear filtering both ways, clamp to edge, no mipmaps. `name` is for debugging only.
    virtual std::shared_ptr<Texture> create_texture(const std::string& name, std::size_t width, std::size_t height,
                                                    std::span<const std::uint8_t> rgba) = 0;
};

}  // namespace kestrion::gui
