#pragma once
// The text styles in DejaVu Sans, each with the one label symbol it lacks (U+2315, the search mark) taken
// from DejaVu Sans Mono, and the monospace style in DejaVu Sans Mono; behind them the CJK font, the
// colour emoji and the fallback faces fontconfig finds for the characters the desktop has met
// (GlyphDemand), and each presentation slot with the form its selector asks for.

#include <memory>

#include "gui/text/font_files.hpp"
#include "gui/text/glyph_demand.hpp"
#include "gui/views/view_services.hpp"

struct ImFontAtlas;

namespace kestrion::gui {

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
};

// Where the DejaVu files are missing the styles fall back to ImGui's built-in font, so the window still
// opens.
BuiltFonts build_fonts(const FontFiles& files, const GlyphRequest& extra);
// The same into an atlas of the caller's; `files` must outlive the atlas, which reads them.
ViewFonts build_fonts_into(ImFontAtlas& atlas, const FontFiles& files, const GlyphRequest& extra);

// Tells `demand` which characters every atlas has without being asked.
void add_built_in_ranges(GlyphDemand& demand);

}  // namespace kestrion::gui
