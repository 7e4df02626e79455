/*
 * Opens a font from mapped memory with FreeType, tells which characters it has, and makes scaled
 * pictures of its colour glyphs. A face that could not be opened keeps a null state, and each
 * query then answers that it has nothing. Size and picture requests go through the same loader and
 * the same scaling rule; only the picture request decodes pixels and averages them down. Both load
 * into the face's single glyph slot, so calls on one face must not overlap.
 */
#include "gui/text/font_face.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace kestrion::gui {

struct FontFace::State {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

FontFace::FontFace(const MappedFile* file, int face_index) {
    if (file == nullptr) return;
    auto state = std::make_unique<State>();
    if (FT_Init_FreeType(&state->library) != 0) return;
    // FreeType reads from this memory without copying it, so the mapping must outlive the face.
    if (FT_New_Memory_Face(state->library, static_cast<const FT_Byte*>(file->data()),
                           static_cast<FT_Long>(file->size()), face_index, &state->face) != 0 ||
        FT_Select_Charmap(state->face, FT_ENCODING_UNICODE) != 0) {
        // The face is open here if only the choice of the Unicode charmap failed.
        if (state->face != nullptr) FT_Done_Face(state->face);
        FT_Done_FreeType(state->library);
        return;
    }
    state_ = state.release();
}

FontFace::~FontFace() {
    if (state_ == nullptr) return;
    // The face goes first: closing the library also destroys the faces still open in it.
    FT_Done_Face(state_->face);
    FT_Done_FreeType(state_->library);
    delete state_;
}

bool FontFace::has(char32_t character) const {
    // Glyph index 0 is the font's missing glyph.
    return state_ != nullptr && FT_Get_Char_Index(state_->face, character) != 0;
}

namespace {

struct Premultiplied {
    double blue = 0;
    double green = 0;
    double red = 0;
    double alpha = 0;
};

// The mean of a block of FreeType's BGRA pixels (premultiplied, so colours of transparent pixels weigh
// nothing), turned into ImGui's straight RGBA.
std::uint32_t block_mean(const FT_Bitmap& bitmap, int x0, int x1, int y0, int y1) {
    Premultiplied sum;
    for (int y = y0; y < y1; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        for (int x = x0; x < x1; ++x) {
            sum.blue += row[x * 4];
            sum.green += row[x * 4 + 1];
            sum.red += row[x * 4 + 2];
            sum.alpha += row[x * 4 + 3];
        }
    }
    const double count = static_cast<double>((x1 - x0) * (y1 - y0));
    // A fully transparent block returns here, before the division by its alpha.
    if (count <= 0 || sum.alpha <= 0) return 0;
    const auto channel = [&](double value) {
        // Dividing by the summed alpha undoes the premultiplication. One opaque red pixel beside a
        // transparent one gives red 255 and alpha 128: full colour at half cover, with no
        // darkening.
        return static_cast<std::uint32_t>(std::clamp(std::lround(value * 255.0 / sum.alpha), 0L, 255L));
    };
    const auto alpha = static_cast<std::uint32_t>(std::clamp(std::lround(sum.alpha / count), 0L, 255L));
    return channel(sum.red) | (channel(sum.green) << 8) | (channel(sum.blue) << 16) | (alpha << 24);
}

// The colour bitmap of `character` loaded into the face's slot (with `extra` load flags); null where
// the face has none.
const FT_Bitmap* load_colour_bitmap(FT_Face face, char32_t character, FT_Int32 extra) {
    const FT_UInt index = FT_Get_Char_Index(face, character);
    if (index == 0) return nullptr;
    // A bitmap font needs one of its fixed sizes selected before a glyph can be loaded; the first
    // is used.
    if (FT_HAS_FIXED_SIZES(face) && FT_Select_Size(face, 0) != 0) return nullptr;
    if (FT_Load_Glyph(face, index, FT_LOAD_COLOR | extra) != 0) return nullptr;
    FT_GlyphSlot slot = face->glyph;
    // A metrics-only load must not render, so a glyph that is not already a bitmap counts as
    // having no colour picture.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && ((extra & FT_LOAD_BITMAP_METRICS_ONLY) != 0 ||
                                                   FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0))
        return nullptr;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.rows == 0 || bitmap.width == 0) return nullptr;
    // The bitmap lives in the face's slot and lasts only until the next glyph is loaded.
    return &bitmap;
}

// A picture of `source_width` x `source_height` scaled to `height` (never up), keeping its proportions.
std::pair<int, int> scaled_size(int source_width, int source_height, int height) {
    const int scaled_height = std::min(height, source_height);
    // A 136 x 128 picture at height 32 becomes 34 x 32; at height 200 it stays 136 x 128. A very
    // narrow one keeps at least one column.
    const int scaled_width =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(source_width) * scaled_height / source_height)));
    return {scaled_width, scaled_height};
}

}  // namespace

std::optional<std::pair<int, int>> FontFace::colour_glyph_size(char32_t character, int height) const {
    if (state_ == nullptr || height <= 0) return std::nullopt;
    const FT_Bitmap* bitmap = load_colour_bitmap(state_->face, character, FT_LOAD_BITMAP_METRICS_ONLY);
    if (bitmap == nullptr) return std::nullopt;
    return scaled_size(static_cast<int>(bitmap->width), static_cast<int>(bitmap->rows), height);
}

std::optional<ColourGlyph> FontFace::colour_glyph(char32_t character, int height) const {
    if (state_ == nullptr || height <= 0) return std::nullopt;
    const FT_Bitmap* loaded = load_colour_bitmap(state_->face, character, 0);
    if (loaded == nullptr) return std::nullopt;
    const FT_Bitmap& bitmap = *loaded;
    const int source_width = static_cast<int>(bitmap.width);
    const int source_height = static_cast<int>(bitmap.rows);
    ColourGlyph glyph;
    std::tie(glyph.width, glyph.height) = scaled_size(source_width, source_height, height);
    glyph.pixels.resize(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height));
    for (int y = 0; y < glyph.height; ++y) {
        // Each target row covers a block of source rows, and one block ends where the next begins:
        // from 128 rows to 48, row 0 takes rows 0 and 1, row 1 takes 2 to 4. Columns work the same
        // way.
        const int y0 = y * source_height / glyph.height;
        const int y1 = std::max(y0 + 1, (y + 1) * source_height / glyph.height);
        for (int x = 0; x < glyph.width; ++x) {
            const int x0 = x * source_width / glyph.width;
            const int x1 = std::max(x0 + 1, (x + 1) * source_width / glyph.width);
            glyph.pixels[static_cast<std::size_t>(y) * glyph.width + x] = block_mean(bitmap, x0, x1, y0, y1);
        }
    }
    return glyph;
}

}  // namespace kestrion::gui
