/*
 * Renders single glyphs with FreeType so that they match those of a built atlas. source decides
 * whether a character is drawn from a text face, from the colour font, as nothing, or not at all;
 * glyph then makes the picture, while advance follows the same decision for the width alone, so
 * measuring and drawing agree. Faces are opened on first use and kept with the size last set on
 * them, so even a measurement changes state and calls must not overlap. A failure comes back as an
 * empty result.
 */
#include "gui/shell/glyph_rasteriser.hpp"

#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "gui/text/combining_marks.hpp"
#include "gui/text/presentation_slots.hpp"

namespace kestrion::gui {
namespace {

// As the atlas builder loads and renders its glyphs (ImGui's FreeType builder with no flags).
constexpr FT_Int32 load_flags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL;

// FreeType's 26.6 fixed point rounded up, as the builder rounds.
int ceil_pixels(FT_Pos value) { return static_cast<int>((value + 63) & -64) / 64; }

// A combining mark takes no room of its own, as in a built atlas.
float text_advance(FT_GlyphSlot slot, char32_t character) {
    // Rounded up to whole pixels: 9.25 pixels are 592 in 26.6 units, (592 + 63) & -64 is 640, and
    // so the pen moves 10.
    return is_combining_mark(character) ? 0.0F : static_cast<float>(ceil_pixels(slot->advance.x));
}

}  // namespace

// A FreeType face and the pixel size last set on it. FreeType reads the font from the mapped file
// without copying it, so the mapping must outlive the face.
struct GlyphRasteriser::OpenFace {
    FT_Face face = nullptr;
    FT_UInt size_set = 0;
    ~OpenFace() {
        if (face != nullptr) FT_Done_Face(face);
    }
    // Index 0 is FreeType's missing glyph, so it means the face lacks the character.
    bool has(char32_t character) const { return face != nullptr && FT_Get_Char_Index(face, character) != 0; }
    // The glyph's outline and metrics at `pixel_size`, as the builder loads them; null where it has none.
    FT_GlyphSlot load(float pixel_size, char32_t character);
    // The size as the builder asks for it: the whole height of the face, in whole pixels.
    bool set_size(float pixel_size) {
        // The fraction is cut off: a wanted 18.4 becomes 18, requested as 18 * 64 = 1152, and a
        // later 18.0 finds the size already set.
        const auto pixels = static_cast<FT_UInt>(pixel_size);
        if (size_set == pixels) return true;
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        request.height = static_cast<FT_Long>(pixels) * 64;
        if (FT_Request_Size(face, &request) != 0) return false;
        // Noted only after success, so a refused size is not taken for the current one.
        size_set = pixels;
        return true;
    }
};

// Members are initialised in the order of their declaration, so files_ must be declared before
// emoji_, which takes a pointer from it.
GlyphRasteriser::GlyphRasteriser(FontFiles files) : files_(std::move(files)), emoji_(files_.emoji.get()) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0) library_ = library;
}

GlyphRasteriser::~GlyphRasteriser() {
    // The faces must go first: FT_Done_FreeType closes those still open, and OpenFace's destructor
    // would then close them again.
    faces_.clear();
    if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// Opens each pair of file and index once. A face that cannot be opened, or has no Unicode
// character map, stays in faces_ as a null entry, so it is not tried again for every character;
// callers get null for it. The key is the file's address, not its name.
GlyphRasteriser::OpenFace* GlyphRasteriser::face(const MappedFile* file, int index) {
    if (file == nullptr || library_ == nullptr) return nullptr;
    auto& open = faces_[{file, index}];
    if (!open) {
        open = std::make_unique<OpenFace>();
        if (FT_New_Memory_Face(static_cast<FT_Library>(library_), static_cast<const FT_Byte*>(file->data()),
                               static_cast<FT_Long>(file->size()), index, &open->face) != 0 ||
            FT_Select_Charmap(open->face, FT_ENCODING_UNICODE) != 0) {
            // Non-null here means the face opened but its character map could not be chosen. The
            // entry stays in the map, so the face is closed now and marked as unusable.
            if (open->face != nullptr) FT_Done_Face(open->face);
            open->face = nullptr;
        }
    }
    return open->face != nullptr ? open.get() : nullptr;
}

GlyphRasteriser::Source GlyphRasteriser::text_source(char32_t character, FontStyle style) {
    OpenFace* sans = face(files_.sans.get(), 0);
    OpenFace* mono = face(files_.mono.get(), 0);
    OpenFace* cjk = face(files_.cjk.get(), cjk_face_index);
    const auto text = [character](OpenFace* open, float scale) { return Source{Source::Kind::text, character, open, scale}; };
    // The order the build merges them in: the first that has the character draws it.
    const bool monospace = style_spec(style).monospace && mono != nullptr;
    // A monospace style asks the mono face and then the sans one; other styles, or a missing mono
    // file, leave the sans face alone.
    for (OpenFace* own : monospace ? std::vector{mono, sans} : std::vector{sans})
        if (own != nullptr && own->has(character)) return text(own, 1.0F);
    if (cjk != nullptr && cjk->has(character)) return text(cjk, cjk_scale);
    // Both faces were already asked for a monospace style, so this catches a character that only
    // the mono face has, wanted in a sans style: it gets no glyph here, and the fallback faces are
    // not searched.
    if ((sans != nullptr && sans->has(character)) || (mono != nullptr && mono->has(character))) return {};
    if (!files_.fallback || !files_.fallback_files) return {};
    const auto found = files_.fallback->face_for(character);
    if (!found) return {};
    const FallbackFace& fallback = files_.fallback->faces()[*found];
    const auto file = files_.fallback_files->file(fallback.file);
    OpenFace* open = file ? face(file.get(), fallback.index) : nullptr;
    // The opened face has the last word: if it lacks the character, the answer is none despite
    // what the fallback list said.
    if (open == nullptr || !open->has(character)) return {};
    return text(open, fallback_scale);
}

GlyphRasteriser::Source GlyphRasteriser::colour_source(char32_t character) {
    if (!emoji_.has(character)) return {};
    return {Source::Kind::colour, character};
}

// Presentation slots are resolved first, to a base character and the form wanted. If that form has
// no source the other is tried: a colour slot whose base the emoji font lacks is drawn from a text
// face. Other characters go by prefers_colour.
GlyphRasteriser::Source GlyphRasteriser::source(char32_t character, FontStyle style) {
    if (in_presentation_slots(character)) {
        const auto form = slot_form(character);
        if (!form) return {};
        Source found = form->colour ? colour_source(form->base) : text_source(form->base, style);
        if (found.kind == Source::Kind::none)
            found = form->colour ? text_source(form->base, style) : colour_source(form->base);
        return found;
    }
    if (is_invisible(character)) return {Source::Kind::invisible, character};
    const auto has = [&](const MappedFile* file, int index) {
        const OpenFace* open = face(file, index);
        return open != nullptr && open->has(character);
    };
    // As the atlas build decides: the fallback faces count as text faces too.
    const bool text_font_has = has(files_.sans.get(), 0) || has(files_.mono.get(), 0) ||
                               has(files_.cjk.get(), cjk_face_index) || (files_.fallback && files_.fallback->has(character));
    // Unlike a slot, a character sent to the colour font here gets no second try with the text
    // faces.
    if (prefers_colour(character, emoji_.has(character), text_font_has)) return colour_source(character);
    return text_source(character, style);
}

// The distance from the top of the line to the baseline, from the style's main face at its
// unscaled size. CJK and fallback glyphs are placed by it too, so they share the baseline of the
// letters beside them. It is 0 when that face is unusable.
float GlyphRasteriser::ascent(FontStyle style) {
    const StyleSpec wanted = style_spec(style);
    OpenFace* primary = face(wanted.monospace && files_.mono ? files_.mono.get() : files_.sans.get(), 0);
    if (primary == nullptr || !primary->set_size(wanted.size)) return 0;
    return std::round(static_cast<float>(ceil_pixels(primary->face->size->metrics.ascender)));
}

// The slot belongs to the face and the next load on that face overwrites it, so callers must copy
// what they need first.
FT_GlyphSlot GlyphRasteriser::OpenFace::load(float pixel_size, char32_t character) {
    if (!set_size(pixel_size)) return nullptr;
    const FT_UInt index = FT_Get_Char_Index(face, character);
    if (index == 0 || FT_Load_Glyph(face, index, load_flags) != 0) return nullptr;
    return face->glyph;
}

std::optional<LooseGlyph> GlyphRasteriser::text_glyph(OpenFace& open, float pixel_size, char32_t character,
                                                      FontStyle style) {
    // ascent can set a size on this very face, so it comes before the load, which sets the size
    // the glyph needs.
    const float baseline = ascent(style);
    FT_GlyphSlot slot = open.load(pixel_size, character);
    if (slot == nullptr || FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 || slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return std::nullopt;
    LooseGlyph glyph;
    glyph.style = style;
    glyph.character = character;
    glyph.width = static_cast<int>(slot->bitmap.width);
    glyph.height = static_cast<int>(slot->bitmap.rows);
    glyph.x0 = static_cast<float>(slot->bitmap_left);
    // bitmap_top counts upwards from the baseline, y0 downwards from the top of the line: an
    // ascent of 14 and a top of 11 put the glyph at 3.
    glyph.y0 = baseline - static_cast<float>(slot->bitmap_top);
    glyph.advance = text_advance(slot, character);
    glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height));
    // Copied row by row because FreeType may pad its rows: with a width of 10 and a pitch of 12,
    // row 2 is read at byte 24 and written at byte 20.
    for (int y = 0; y < glyph.height; ++y)
        std::memcpy(glyph.coverage.data() + static_cast<std::size_t>(y) * glyph.width,
                    slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch,
                    static_cast<std::size_t>(glyph.width));
    // A combining mark is drawn back over the character before it, as in a built atlas.
    if (is_combining_mark(character)) glyph.x0 -= static_cast<float>(ceil_pixels(slot->advance.x));
    return glyph;
}

std::optional<LooseGlyph> GlyphRasteriser::colour_glyph(char32_t character, FontStyle style) {
    const float size = style_spec(style).size;
    auto picture = emoji_.colour_glyph(character, emoji_picture_height(size));
    if (!picture) return std::nullopt;
    LooseGlyph glyph;
    glyph.style = style;
    glyph.character = character;
    glyph.colour = true;
    glyph.width = picture->width;
    glyph.height = picture->height;
    glyph.x0 = emoji_inset;
    // Centred in the line: a picture 17 high in a size of 20 leaves 3, half of it is 1.5, and it
    // starts at 2.
    glyph.y0 = std::round((size - static_cast<float>(picture->height)) / 2.0F);
    glyph.advance = emoji_advance(picture->width);
    glyph.pixels = std::move(picture->pixels);
    return glyph;
}

std::optional<LooseGlyph> GlyphRasteriser::glyph(char32_t character, FontStyle style) {
    const Source found = source(character, style);
    std::optional<LooseGlyph> made;
    switch (found.kind) {
    case Source::Kind::none: return std::nullopt;
    case Source::Kind::invisible:
        // An empty glyph, not nullopt, so the caller can tell a character that draws nothing from
        // one that no font has.
        made.emplace();
        made->style = style;
        break;
    case Source::Kind::colour: made = colour_glyph(found.base, style); break;
    // text_source sets this kind only together with a usable face, so the pointer needs no check.
    case Source::Kind::text: made = text_glyph(*found.face, style_spec(style).size * found.scale, found.base, style); break;
    }
    // The drawing used found.base, which differs from the character for a presentation slot; the
    // glyph must carry the code that was asked for.
    if (made) made->character = character;
    return made;
}

// Measures without rendering: the outline is loaded for its metrics, or the emoji's picture size
// is looked up. The sizes and scales must stay those glyph uses, or text would be laid out with
// other widths than it is drawn with.
std::optional<float> GlyphRasteriser::advance(char32_t character, FontStyle style) {
    const Source found = source(character, style);
    const float size = style_spec(style).size;
    switch (found.kind) {
    case Source::Kind::none: return std::nullopt;
    case Source::Kind::invisible: return 0.0F;
    case Source::Kind::colour: {
        const auto picture = emoji_.colour_glyph_size(found.base, emoji_picture_height(size));
        if (!picture) return std::nullopt;
        return emoji_advance(picture->first);
    }
    case Source::Kind::text: {
        FT_GlyphSlot slot = found.face->load(size * found.scale, found.base);
        if (slot == nullptr) return std::nullopt;
        return text_advance(slot, found.base);
    }
    }
    return std::nullopt;
}

}  // namespace kestrion::gui
