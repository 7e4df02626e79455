#pragma once
// Glyphs added to the atlas the window draws with, into the room its build left empty (PatchArea),
// row by row, so that a character just met is drawn with its own glyph in the next frames rather than
// once a whole new atlas is built. Each glyph added is kept until an atlas replaces this one; those the
// new atlas lacks (met after its build began) go into its room in turn. A glyph that finds no room, or
// a colour one where the atlas holds no colour, waits for the next build. Half the room is kept for
// what the user types: a stream of new characters from others cannot fill it.

#include <cstdint>
#include <vector>

#include "gui/shell/fonts.hpp"
#include "gui/shell/glyph_rasteriser.hpp"

namespace kestrion::gui {

// Where an atlas's picture is, once it has gone up (FontTexture).
class AtlasPicture {
public:
    virtual ~AtlasPicture() = default;
    // Whether it holds colour, and can take colour glyphs.
    virtual bool holds_colour() const = 0;
    // A glyph's picture at (`x`, `y`): coverage, one byte a pixel, or colour (RGBA, IM_COL32).
    virtual void write_coverage(int x, int y, int width, int height, const std::uint8_t* coverage) const = 0;
    virtual void write_colour(int x, int y, int width, int height, const std::uint32_t* pixels) const = 0;
};

class AtlasPatches {
public:
    // `fonts` and `picture` are drawn with from now on; both outlive the next call.
    void start_over(BuiltFonts& fonts, const AtlasPicture& picture);
    // Adds the glyphs the atlas lacks; returns the characters of those that wait for the next build.
    std::vector<char32_t> add(std::vector<LooseGlyph> glyphs);

private:
    struct Place {
        int x = 0;
        int y = 0;
    };
    // Part of the room, filled row by row.
    struct Shelves {
        PatchArea area;
        int row_x = 0;
        int row_y = 0;
        int row_height = 0;
        bool take(int width, int height, Place& place);
    };
    bool place(const LooseGlyph& glyph, ImFont& font);

    BuiltFonts* fonts_ = nullptr;
    const AtlasPicture* texture_ = nullptr;
    Shelves shared_;   // for every glyph
    Shelves typed_;    // for the user's only
    std::vector<LooseGlyph> kept_;
};

}  // namespace kestrion::gui
