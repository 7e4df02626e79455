#pragma once
// The text styles in DejaVu Sans, each with the one label symbol it lacks (U+2315, the search mark) taken
// from DejaVu Sans Mono, and the monospace style in DejaVu Sans Mono; behind them the CJK font, the
// colour emoji and the fallback faces fontconfig finds for the characters the desktop has met
// (GlyphDemand), and each presentation slot with the form its selector asks for.

#include <array>
#include <memory>

#include "gui/text/font_files.hpp"
#include "gui/text/glyph_demand.hpp"
#include "gui/views/view_services.hpp"

struct ImFont;
struct ImFontAtlas;

namespace kestrion::gui {

enum class FontStyle { body, heading, button, small, mono };
inline constexpr std::array<FontStyle, 5> every_font_style{FontStyle::body, FontStyle::heading, FontStyle::button,
                                                           FontStyle::small, FontStyle::mono};

struct StyleSpec {
    float size = 0;
    bool monospace = false;
};
StyleSpec style_spec(FontStyle style);
ImFont* font_of(const ViewFonts& fonts, FontStyle style);

// Noto CJK's ideographs come out smaller than DejaVu's letters at the same pixel size (its em box leaves
// room for tall accents): scaled to match their height.
inline constexpr float cjk_scale = 1.2F;
// The Noto faces fontconfig finds for other scripts (Devanagari, Thai...) draw their letters smaller
// than DejaVu's at the same pixel size: scaled a little to sit beside them.
inline constexpr float fallback_scale = 1.15F;
// Colour emoji sit a pixel inside the line, with a pixel on either side.
inline constexpr int emoji_inset = 1;
// The height of a colour emoji's picture in a style of `size` pixels, and how far one `width` pixels
// wide moves the pen.
int emoji_picture_height(float size);
inline float emoji_advance(int width) { return static_cast<float>(width + 2 * emoji_inset); }

// Whether `c` is drawn from the colour font: emoji presentation characters (and skin tones, flags'
// letters) even where a text font has a plain glyph for them, and anything else no text font has.
bool prefers_colour(char32_t c, bool colour_font_has, bool text_font_has);

// Format characters (joiners, selectors, direction marks) draw nothing and take no room.
bool is_invisible(char32_t c);

// Room left empty in every atlas for glyphs added to it after its build (atlas_patches.hpp), in
// texture pixels.
struct PatchArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// The room is this wide, and at least this many rows tall: some hundred body glyphs of CJK, or twenty
// characters in all five styles, until the next build takes them in. An atlas built while new characters
// stream in leaves more (font_rebuilder.hpp).
inline constexpr int patch_area_width = 512;
inline constexpr int least_patch_rows = 256;

// Rebuilds `font`'s lookup after glyphs were added to it. A character it has no glyph for is drawn as
// a blank the width of the replacement glyph, not as that glyph: it is one whose glyph is on its way.
void finish_glyph_lookup(ImFont& font);

// An atlas of its own with the fonts added and its picture built. Rasterising the fonts is the longest
// part of the start, so the window builds the first atlas on another thread while it opens, and later
// ones (with the characters met since) while it draws.
struct BuiltFonts {
    BuiltFonts();
    BuiltFonts(BuiltFonts&&) noexcept;
    BuiltFonts& operator=(BuiltFonts&&) noexcept;
    ~BuiltFonts();

    std::unique_ptr<ImFontAtlas> atlas;
    ViewFonts fonts;
    PatchArea patch_area;
};

// Where the DejaVu files are missing the styles fall back to ImGui's built-in font, so the window still
// opens.
// The atlas leaves `patch_rows` rows of room.
BuiltFonts build_fonts(const FontFiles& files, const GlyphRequest& extra, int patch_rows = least_patch_rows);
// The same into an atlas of the caller's; `files` must outlive the atlas, which reads them. `patch_area`,
// when given, gets where the atlas's empty room is.
ViewFonts build_fonts_into(ImFontAtlas& atlas, const FontFiles& files, const GlyphRequest& extra,
                           PatchArea* patch_area = nullptr, int patch_rows = least_patch_rows);

// Tells `demand` which characters every atlas built from `files` has without being asked.
void add_built_in_ranges(GlyphDemand& demand, const FontFiles& files);

}  // namespace kestrion::gui
