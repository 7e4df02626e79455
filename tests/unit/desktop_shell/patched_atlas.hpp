#pragma once
// What the tests of single glyphs see of an atlas: a font's glyph of a character, and where glyphs were
// written into the atlas's picture.

#include <cstdint>
#include <vector>

#include <imgui.h>

#include "gui/shell/atlas_patches.hpp"

namespace kestrion::gui {

inline const ImFontGlyph* glyph_of(const ImFont* font, char32_t c) {
    return const_cast<ImFont*>(font)->FindGlyphNoFallback(static_cast<ImWchar>(c));
}

// Where glyphs were written, with their padding.
struct PictureWrites final : AtlasPicture {
    struct Box {
        int x0, y0, x1, y1;
    };
    bool holds_colour() const override { return colour; }
    void write_coverage(int x, int y, int width, int height, const std::uint8_t*) const override {
        boxes.push_back({x, y, x + width + 1, y + height + 1});
    }
    void write_colour(int x, int y, int width, int height, const std::uint32_t*) const override {
        boxes.push_back({x, y, x + width + 1, y + height + 1});
    }
    bool colour = false;
    mutable std::vector<Box> boxes;
};

}  // namespace kestrion::gui
