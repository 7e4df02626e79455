#pragma once
// The four text styles in DejaVu Sans, each with the one label symbol it lacks (U+2315, the search mark)
// taken from DejaVu Sans Mono.

#include <memory>

#include "gui/views/view_services.hpp"

struct ImFontAtlas;

namespace kestrion::gui {

// Adds the fonts to `atlas`, body first (ImGui's default font). Where the DejaVu files are missing the
// styles fall back to ImGui's built-in font, so the window still opens.
ViewFonts load_fonts(ImFontAtlas& atlas);

// An atlas of its own with the fonts added and its picture built (rasterising them is the longest part
// of the start, so the window builds it on another thread while it opens). Build it while no ImGui
// context exists: ImGui's allocator counts every allocation into the current context.
struct BuiltFonts {
    BuiltFonts();
    BuiltFonts(BuiltFonts&&) noexcept;
    BuiltFonts& operator=(BuiltFonts&&) noexcept;
    ~BuiltFonts();

    std::unique_ptr<ImFontAtlas> atlas;
    ViewFonts fonts;
};
BuiltFonts build_fonts();

}  // namespace kestrion::gui
