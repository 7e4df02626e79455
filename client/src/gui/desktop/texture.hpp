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

// A texture is made empty and then filled a band of rows at a time, so that the upload of one large
// picture can be spread over several frames.
class TextureFactory {
public:
    virtual ~TextureFactory() = default;
    // A texture of width * height pixels whose contents are undefined until filled. Linear filtering
    // both ways, clamp to edge, no mipmaps. `name` is for debugging only. Throws Error when the GPU
    // cannot hold a texture of that size.
    virtual std::shared_ptr<Texture> create_texture(const std::string& name, std::size_t width,
                                                    std::size_t height) = 0;
    // Rows from `first_row` on: `rgba` holds whole rows of the texture's width, 4 bytes a pixel (red,
    // green, blue, straight alpha), top to bottom, and ends at or before the texture's last row.
    virtual void fill_rows(Texture& texture, std::size_t first_row, std::span<const std::uint8_t> rgba) = 0;
};

}  // namespace kestrion::gui
