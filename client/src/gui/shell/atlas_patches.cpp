#include "gui/shell/atlas_patches.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <imgui.h>

namespace kestrion::gui {
namespace {

// Empty pixels around each glyph, as the builder leaves them: the texture is sampled with filtering.
constexpr int glyph_padding = 1;

}  // namespace

void AtlasPatches::start_over(BuiltFonts& fonts, const AtlasPicture& picture) {
    fonts_ = &fonts;
    texture_ = &picture;
    const PatchArea& area = fonts.patch_area;
    const int half = area.height / 2;
    shared_ = {.area = {area.x, area.y, area.width, half}};
    typed_ = {.area = {area.x, area.y + half, area.width, area.height - half}};
    add(std::exchange(kept_, {}));
}

bool AtlasPatches::Shelves::take(int width, int height, Place& place) {
    const int padded_width = width + glyph_padding;
    const int padded_height = height + glyph_padding;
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

bool AtlasPatches::place(const LooseGlyph& glyph, ImFont& font) {
    if (glyph.colour && !texture_->holds_colour()) return false;
    Place at;
    if (glyph.width > 0 && glyph.height > 0) {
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
    const auto width = static_cast<float>(glyph.width);
    const auto height = static_cast<float>(glyph.height);
    const float u0 = static_cast<float>(at.x) * atlas.TexUvScale.x;
    const float v0 = static_cast<float>(at.y) * atlas.TexUvScale.y;
    font.AddGlyph(nullptr, static_cast<ImWchar>(glyph.character), glyph.x0, glyph.y0, glyph.x0 + width,
                  glyph.y0 + height, u0, v0, u0 + width * atlas.TexUvScale.x, v0 + height * atlas.TexUvScale.y,
                  glyph.advance);
    font.Glyphs.back().Colored = glyph.colour;
    return true;
}

std::vector<char32_t> AtlasPatches::add(std::vector<LooseGlyph> glyphs) {
    std::vector<char32_t> waiting;
    if (fonts_ == nullptr) return waiting;
    std::set<ImFont*> changed;
    for (LooseGlyph& glyph : glyphs) {
        ImFont* font = font_of(fonts_->fonts, glyph.style);
        if (font == nullptr || font->FindGlyphNoFallback(static_cast<ImWchar>(glyph.character)) != nullptr) continue;
        if (!place(glyph, *font)) {
            waiting.push_back(glyph.character);
            continue;
        }
        changed.insert(font);
        kept_.push_back(std::move(glyph));
    }
    for (ImFont* font : changed) finish_glyph_lookup(*font);
    return waiting;
}

}  // namespace kestrion::gui
