#pragma once
// One font file opened with FreeType on the thread that builds an atlas: which characters it has, and
// for the colour emoji font the glyph pictures scaled to a text size (FreeType reads the font's colour
// bitmaps at their one size, 109 pixels; ImGui's builder would put them into the atlas at that size).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "gui/text/font_files.hpp"

namespace kestrion::gui {

// Pixels in ImGui's RGBA order (IM_COL32), not premultiplied.
struct ColourGlyph {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

class FontFace {
public:
    // An empty face (has nothing) where the file is missing or FreeType cannot read it.
    explicit FontFace(const MappedFile* file, int face_index = 0);
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace();

    bool has(char32_t character) const;
    // The colour picture of `character` scaled to `height` pixels, keeping its proportions.
    std::optional<ColourGlyph> colour_glyph(char32_t character, int height) const;
    // The size of that picture (width, height), read from the bitmap's metrics without decoding it: a
    // fraction of the picture's cost, so the room it takes in a line is known before it is drawn.
    std::optional<std::pair<int, int>> colour_glyph_size(char32_t character, int height) const;

private:
    struct State;
    State* state_ = nullptr;
};

}  // namespace kestrion::gui
