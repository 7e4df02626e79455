#pragma once
// Glyphs added to the atlas the window draws with, into the room its build left empty (PatchArea),
// row by row, so that a character just met is drawn with its own glyph in the next frames rather than
// once a whole new atlas is built. Each glyph added is kept until an atlas replaces this one; those the
// new atlas lacks (met after its build began) go into its room in turn. A glyph that finds no room
// waits for the next build. The room's last rows are kept for what the user types: a stream of new
// characters from others cannot fill them.
//
// A character whose glyph is on its way keeps its room in the line (`reserve`, and every glyph that
// waits): it draws as a blank of its own width, so the text after it stands where it will stand once
// the glyph comes, which fills the blank in place.
//
// An atlas of one byte a pixel holds no colour. The first colour glyph it is to take asks for its
// picture to be turned into colour (the window copies the texture, ImGuiSession) instead of waiting
// for a build; meanwhile every glyph waits, as one written into the old picture would be missing
// from the copy.

#include <cstdint>
#include <map>
#include <utility>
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

// How far a character's glyph in a style will move the pen (GlyphRasteriser::advance).
struct GlyphAdvance {
    char32_t character = 0;
    FontStyle style = FontStyle::body;
    float advance = 0;
};

class AtlasPatches {
public:
    // `fonts` and `picture` are drawn with from now on; both outlive the next call.
    void start_over(BuiltFonts& fonts, const AtlasPicture& picture);
    // The fonts drawn with; none before the first atlas.
    const ViewFonts* fonts() const { return fonts_ != nullptr ? &fonts_->fonts : nullptr; }
    // Whether the style's font has no glyph of `character` at all (not even a room kept for it).
    bool lacks(char32_t character, FontStyle style) const;
    // Keeps each character's room at its advance, in the style's font, where that has no glyph of it.
    void reserve(const std::vector<GlyphAdvance>& advances);
    // Adds the glyphs the atlas lacks; returns the characters of those that wait for the next build
    // (among them any that waited for colour and found no room once it came).
    std::vector<char32_t> add(std::vector<LooseGlyph> glyphs);
    // Whether glyphs wait for the picture to hold colour.
    bool wants_colour() const { return wants_colour_; }
    // The same atlas is drawn with `picture` from now on, which holds colour: what waited for it goes in.
    void recoloured(const AtlasPicture& picture);

    // The rows of the room for every glyph, and how many of them glyphs have taken so far.
    struct Room {
        int rows = 0;
        int used = 0;
    };
    Room shared_room() const { return {shared_.area.height, shared_.row_y + shared_.row_height}; }

    // The room's last rows, kept for what the user types.
    static constexpr int typed_rows = least_patch_rows / 2;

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
    // Puts `glyphs` in, their fonts' lookups rebuilt where they changed; the characters that wait for
    // the next build join `waiting`.
    void put(std::vector<LooseGlyph> glyphs, std::vector<char32_t>& waiting);
    // False where the glyph finds no room; `appended` where it did not fill a room kept for it.
    bool place(const LooseGlyph& glyph, ImFont& font, bool& appended);
    // Whether a room was kept, which changes the font's lookup.
    bool keep_room(char32_t character, FontStyle style, float advance);

    BuiltFonts* fonts_ = nullptr;
    const AtlasPicture* texture_ = nullptr;
    Shelves shared_;   // for every glyph
    Shelves typed_;    // for the user's only
    std::vector<LooseGlyph> kept_;
    std::vector<LooseGlyph> held_;   // waiting for colour
    bool wants_colour_ = false;
    std::vector<char32_t> waiting_;   // found no room once colour came, not yet told
    // The rooms kept that no glyph has filled yet: kept again in a new atlas that lacks them.
    std::map<std::pair<char32_t, FontStyle>, float> reserved_;
};

}  // namespace kestrion::gui
