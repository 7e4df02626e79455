#pragma once
// The four text styles in DejaVu Sans, each with the one label symbol it lacks (U+2315, the search mark)
// taken from DejaVu Sans Mono.

#include "gui/views/view_services.hpp"

struct ImFontAtlas;

namespace kestrion::gui {

// Adds the fonts to `atlas`, body first (ImGui's default font). Where the DejaVu files are missing the
// styles fall back to ImGui's built-in font, so the window still opens.
ViewFonts load_fonts(ImFontAtlas& atlas);

}  // namespace kestrion::gui
