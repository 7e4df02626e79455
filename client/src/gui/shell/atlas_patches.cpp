/*
 * Adds single glyphs to a font atlas already in use by writing their pixels into a spare area of
 * its picture. put sorts the glyphs: drawn now by place, held until the picture can take colour,
 * or reported as waiting for lack of space. For the last two, keep_room adds an empty glyph of the
 * right advance, which place fills later. kept_, held_ and reserved_ are carried over by
 * start_over into the next atlas; until it has first run, reserve and put do nothing.
 */
#include "gui/shell/atlas_patches.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <imgui.h>

#include "gui/text/drawn_characters.hpp"

namespace kestrion::gui {
namespace {

// Empty pixels around each glyph, as the builder leaves them: the texture is sampled with filtering.
constexpr int glyph_padding = 1;

// The glyph `font` has of `character`, for this file to change: the font is one of the atlas drawn with.
ImFontGlyph* glyph_in(ImFont& font, char32_t character) {
    // Null when the font has no such glyph. The pointer goes into the font's glyph vector, so it
    // must not be used after another AddGlyph, which may move the vector.
    return const_cast<ImFontGlyph*>(font.FindGlyphNoFallback(static_cast<ImWchar>(character)));
}

}  // namespace

void AtlasPatches::start_over(BuiltFonts& fonts, const AtlasPicture& picture) {
    fonts_ = &fonts;
    texture_ = &picture;
    const PatchArea& area = fonts.patch_area;
    // The typed strip is cut from the bottom of the area and never exceeds it: with an area 10
    // high and more typed rows than that, the shared part gets height 0 and takes nothing.
    const int typed = std::min(typed_rows, area.height);
    shared_ = {.area = {area.x, area.y, area.width, area.height - typed}};
    typed_ = {.area = {area.x, area.y + area.height - typed, area.width, typed}};
    wants_colour_ = false;
    std::vector<LooseGlyph> again = std::exchange(kept_, {});
    for (LooseGlyph& glyph : std::exchange(held_, {})) again.push_back(std::move(glyph));
    std::set<ImFont*> changed;
    // The map is moved out first, because keep_room writes to reserved_ while this loop runs.
    // Rooms come back before the glyphs, so put finds them and fills them in place.
    for (const auto& [key, advance] : std::exchange(reserved_, {}))
        if (keep_room(key.first, key.second, advance)) changed.insert(font_of(fonts.fonts, key.second));
    for (ImFont* font : changed) finish_glyph_lookup(*font);
    put(std::move(again), waiting_);
}

void AtlasPatches::recoloured(const AtlasPicture& picture) {
    texture_ = &picture;
    wants_colour_ = false;
    // Only the held glyphs are written here; the kept ones are not drawn again.
    put(std::exchange(held_, {}), waiting_);
}

// Fills rows from left to right, each as high as its tallest glyph. In an area 100 wide with row_x
// at 90, a glyph 12 wide needs 13 with its padding; 103 is too much, so it starts a new row at x
// 0.
bool AtlasPatches::Shelves::take(int width, int height, Place& place) {
    const int padded_width = width + glyph_padding;
    const int padded_height = height + glyph_padding;
    // Tested before the row is closed, so a glyph that could never fit does not use up a row.
    if (padded_width > area.width || padded_height > area.height) return false;
    if (row_x + padded_width > area.width) {
        row_y += row_height;
        row_x = 0;
        row_height = 0;
    }
    if (row_y + padded_height > area.height) return false;
    place = {area.x + row_x, area.y + row_y};
    row_x += padded_width;
    row_height = std::max(row_height, padded_height);
    return true;
}

// True means a glyph was appended, and the caller must then run finish_glyph_lookup on that font.
// A character the font already has, drawn or merely reserved, is left alone.
bool AtlasPatches::keep_room(char32_t character, FontStyle style, float advance) {
    ImFont* font = font_of(fonts_->fonts, style);
    if (font == nullptr || font->FindGlyphNoFallback(static_cast<ImWchar>(character)) != nullptr) return false;
    font->AddGlyph(nullptr, static_cast<ImWchar>(character), 0, 0, 0, 0, 0, 0, 0, 0, advance);
    mark_awaiting_pixels(font->Glyphs.back());
    reserved_[{character, style}] = advance;
    return true;
}

bool AtlasPatches::lacks(char32_t character, FontStyle style) const {
    const ImFont* font = fonts_ != nullptr ? font_of(fonts_->fonts, style) : nullptr;
    return font != nullptr && font->FindGlyphNoFallback(static_cast<ImWchar>(character)) == nullptr;
}

void AtlasPatches::reserve(const std::vector<GlyphAdvance>& advances) {
    if (fonts_ == nullptr) return;
    std::set<ImFont*> changed;
    for (const GlyphAdvance& each : advances)
        if (keep_room(each.character, each.style, each.advance)) changed.insert(font_of(fonts_->fonts, each.style));
    for (ImFont* font : changed) finish_glyph_lookup(*font);
}

bool AtlasPatches::place(const LooseGlyph& glyph, ImFont& font, bool& appended) {
    Place at;
    if (glyph.width > 0 && glyph.height > 0) {
        // A typed glyph tries its own strip first and falls back to the shared part; others never
        // take typed space. A glyph without pixels, such as a space, skips this and needs no room.
        const bool room = (glyph.typed && typed_.take(glyph.width, glyph.height, at)) ||
                          shared_.take(glyph.width, glyph.height, at);
        if (!room) return false;
        if (glyph.colour) {
            texture_->write_colour(at.x, at.y, glyph.width, glyph.height, glyph.pixels.data());
        } else {
            texture_->write_coverage(at.x, at.y, glyph.width, glyph.height, glyph.coverage.data());
        }
    }
    const ImFontAtlas& atlas = *fonts_->atlas;
    const float x1 = glyph.x0 + static_cast<float>(glyph.width);
    const float y1 = glyph.y0 + static_cast<float>(glyph.height);
    // TexUvScale is one over the texture's size: in a texture 1024 wide, a glyph 16 wide at x 256
    // runs from u 0.25 to 0.265625.
    const float u0 = static_cast<float>(at.x) * atlas.TexUvScale.x;
    const float v0 = static_cast<float>(at.y) * atlas.TexUvScale.y;
    const float u1 = u0 + static_cast<float>(glyph.width) * atlas.TexUvScale.x;
    const float v1 = v0 + static_cast<float>(glyph.height) * atlas.TexUvScale.y;
    ImFontGlyph* kept = glyph_in(font, glyph.character);
    // The room kept for it is filled in place: the font's lookup and every line measured with it stay
    // as they are. A room of another width (not this glyph's) is left for a glyph of its own.
    appended = kept == nullptr || !awaits_pixels(*kept) || kept->AdvanceX != glyph.advance;
    if (appended) {
        font.AddGlyph(nullptr, static_cast<ImWchar>(glyph.character), glyph.x0, glyph.y0, x1, y1, u0, v0, u1, v1,
                      glyph.advance);
        kept = &font.Glyphs.back();
    } else {
        *kept = {};
        kept->Codepoint = static_cast<unsigned int>(glyph.character);
        // The rule AddGlyph itself applies: a glyph without extent advances the pen but draws
        // nothing.
        kept->Visible = glyph.x0 != x1 && glyph.y0 != y1;
        kept->AdvanceX = glyph.advance;
        kept->X0 = glyph.x0, kept->Y0 = glyph.y0, kept->X1 = x1, kept->Y1 = y1;
        kept->U0 = u0, kept->V0 = v0, kept->U1 = u1, kept->V1 = v1;
    }
    // Makes ImGui draw the glyph in its own colours instead of the text's.
    kept->Colored = glyph.colour;
    return true;
}

void AtlasPatches::put(std::vector<LooseGlyph> glyphs, std::vector<char32_t>& waiting) {
    if (fonts_ == nullptr) return;
    std::set<ImFont*> changed;
    for (LooseGlyph& glyph : glyphs) {
        ImFont* font = font_of(fonts_->fonts, glyph.style);
        if (font == nullptr) continue;
        // Already drawn, so a repeat costs no second place; a reserved room does not count as
        // drawn.
        if (const ImFontGlyph* found = font->FindGlyphNoFallback(static_cast<ImWchar>(glyph.character));
            found != nullptr && !awaits_pixels(*found))
            continue;
        // Once one glyph needs a colour picture, those after it are held too, plain ones included,
        // until recoloured or start_over clears the flag.
        if (wants_colour_ || (glyph.colour && !texture_->holds_colour())) {
            wants_colour_ = true;
            if (keep_room(glyph.character, glyph.style, glyph.advance)) changed.insert(font);
            held_.push_back(std::move(glyph));
            continue;
        }
        bool appended = false;
        if (!place(glyph, *font, appended)) {
            // The pixels are dropped here and only the character is reported, while its reserved
            // width keeps text measured with it steady.
            waiting.push_back(glyph.character);
            if (keep_room(glyph.character, glyph.style, glyph.advance)) changed.insert(font);
            continue;
        }
        if (appended) changed.insert(font);
        // The room is filled, so start_over must not reserve it again; the glyph moves to kept_,
        // from which it is redrawn into the next atlas.
        reserved_.erase({glyph.character, glyph.style});
        kept_.push_back(std::move(glyph));
    }
    // Done once for each changed font after the loop, not once for each glyph.
    for (ImFont* font : changed) finish_glyph_lookup(*font);
}

std::vector<char32_t> AtlasPatches::add(std::vector<LooseGlyph> glyphs) {
    // Characters that found no space during start_over or recoloured, which return nothing, are
    // handed out with this call's own.
    std::vector<char32_t> waiting = std::exchange(waiting_, {});
    put(std::move(glyphs), waiting);
    return waiting;
}

}  // namespace kestrion::gui
