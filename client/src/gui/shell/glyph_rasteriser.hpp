#pragma once
// Draws single glyphs as an atlas build would, for the glyphs added to an atlas after its build
// (atlas_patches.hpp). The faces stay open for the rasteriser's life, so a glyph costs what FreeType
// takes to render it, a fraction of a millisecond, and no face is opened again for the next one (a
// whole atlas build opens every face, the CJK collection among them, and took seconds under load).
// Used on one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "gui/shell/fonts.hpp"
#include "gui/text/font_face.hpp"
#include "gui/text/font_files.hpp"

namespace kestrion::gui {

// A glyph with its picture, placed as ImFont::AddGlyph takes it.
struct LooseGlyph {
    FontStyle style = FontStyle::body;
    char32_t character = 0;
    float x0 = 0;
    float y0 = 0;
    float advance = 0;
    int width = 0;
    int height = 0;
    bool colour = false;
    bool typed = false;                    // for what the user typed: it may take the room kept for that
    std::vector<std::uint8_t> coverage;    // text: one byte a pixel
    std::vector<std::uint32_t> pixels;     // colour: RGBA (IM_COL32)
};

class GlyphRasteriser {
public:
    explicit GlyphRasteriser(FontFiles files);
    GlyphRasteriser(const GlyphRasteriser&) = delete;
    GlyphRasteriser& operator=(const GlyphRasteriser&) = delete;
    ~GlyphRasteriser();

    // The glyph of `character` in `style`; none where no face has it. A presentation slot gets the form
    // its selector asks for, or the character's other form where no face has that one.
    std::optional<LooseGlyph> glyph(char32_t character, FontStyle style);
    // How far that glyph moves the pen, from the face's metrics alone (nothing is rendered): a few
    // microseconds, so what the user types takes its own width in the frame that first draws it.
    std::optional<float> advance(char32_t character, FontStyle style);

private:
    struct OpenFace;
    // Where the glyph of a character comes from: no face, none at all (a format character), the colour
    // font, or a text face at a scale of the style's size.
    struct Source {
        enum class Kind { none, invisible, colour, text } kind = Kind::none;
        char32_t base = 0;           // the character drawn (a slot's own character)
        OpenFace* face = nullptr;    // text only
        float scale = 1;
    };
    OpenFace* face(const MappedFile* file, int index);
    Source source(char32_t character, FontStyle style);
    Source colour_source(char32_t character);
    // The first face a build would take the text glyph of `character` from, and its scale.
    Source text_source(char32_t character, FontStyle style);
    std::optional<LooseGlyph> text_glyph(OpenFace& face, float pixel_size, char32_t character, FontStyle style);
    std::optional<LooseGlyph> colour_glyph(char32_t character, FontStyle style);
    float ascent(FontStyle style);

    FontFiles files_;
    void* library_ = nullptr;   // FT_Library
    std::map<std::pair<const MappedFile*, int>, std::unique_ptr<OpenFace>> faces_;
    FontFace emoji_;
};

}  // namespace kestrion::gui
