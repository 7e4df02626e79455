#pragma once
// What the desktop keeps to hold attachment pictures within bounds: the pictures the last frame's
// view asked for, the decoded pictures waiting for their upload, and when each texture was last
// wanted. A few picture jobs run at a time, rows in view first; uploads go a band of rows at a time
// within a share of each frame; textures not wanted lately are released once all of them together
// pass a budget, and are loaded again when they are shown.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gui/desktop/texture.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

// Download-and-decode jobs running or decoded pictures waiting for their upload, at most: each holds
// up to 64 MiB of pixels.
inline constexpr std::size_t max_picture_jobs = 3;
// What the textures of attachment pictures may take together before those not wanted lately go.
inline constexpr std::size_t texture_budget_bytes = std::size_t{256} << 20;
// The share of a frame the uploads may take, and the most one upload step sends the GPU.
inline constexpr std::chrono::milliseconds upload_time_per_frame{16};
inline constexpr std::size_t upload_band_bytes = std::size_t{2} << 20;

// In view: loaded whatever the budget says, and kept. Near the view: loaded ahead while the
// textures are within the budget.
enum class PictureNeed : std::uint8_t { in_view, nearby };

struct WantedPicture {
    Uuid media;
    bool direct_message = false;
    PictureNeed need = PictureNeed::in_view;
};

struct PictureUpload {
    Uuid media;
    std::size_t width = 0;
    std::size_t height = 0;
    Bytes rgba;
    std::shared_ptr<Texture> texture;   // made with the first band
    std::size_t rows_done = 0;
};

struct PictureUse {
    std::size_t bytes = 0;            // of its texture; 0 while it has none
    std::uint64_t last_wanted = 0;    // frame numbers
    std::uint64_t last_in_view = 0;
};

struct PictureMemory {
    std::uint64_t frame = 0;                 // counts the picture steps
    std::vector<WantedPicture> wanted;       // by the view since the last step, most needed first
    std::deque<PictureUpload> uploads;       // oldest first
    std::unordered_map<Uuid, PictureUse> use;   // of the pictures wanted or loaded
    std::size_t texture_bytes = 0;
    std::size_t budget_bytes = texture_budget_bytes;   // tests use a smaller one
    std::chrono::steady_clock::duration band_time{};   // what one band is expected to take
};

}  // namespace kestrion::gui
