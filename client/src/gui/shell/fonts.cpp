#include "gui/shell/fonts.hpp"

#include <filesystem>

#include <imgui.h>

namespace kestrion::gui {
namespace {

constexpr const char* sans_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* mono_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

constexpr float heading_size = 22.0F;
constexpr float body_size = 15.0F;
constexpr float button_size = 14.0F;
constexpr float small_size = 12.5F;

// The scripts and symbol blocks that names and messages commonly use and DejaVu Sans draws. Debian's
// ImGui has 16-bit characters, so nothing above U+FFFF can be drawn anyway.
const ImWchar text_ranges[] = {
    0x0020, 0x024F,  // Latin, Latin-1, Latin Extended-A and -B
    0x0250, 0x02FF,  // IPA extensions, spacing modifiers
    0x0300, 0x036F,  // combining marks
    0x0370, 0x03FF,  // Greek
    0x0400, 0x052F,  // Cyrillic
    0x0590, 0x05FF,  // Hebrew
    0x0600, 0x06FF,  // Arabic
    0x1E00, 0x1FFF,  // Latin Extended Additional, Greek Extended
    0x2000, 0x206F,  // general punctuation (the ellipsis, the middle dot's neighbours)
    0x20A0, 0x20CF,  // currency
    0x2100, 0x214F,  // letter-like symbols
    0x2190, 0x21FF,  // arrows
    0x2200, 0x22FF,  // mathematical operators
    0x2300, 0x23FF,  // technical symbols
    0x2500, 0x25FF,  // box drawing, blocks, geometric shapes
    0x2600, 0x26FF,  // miscellaneous symbols
    0x2700, 0x27BF,  // dingbats
    0xFB50, 0xFBFF,  // Arabic presentation forms A (the joined letters of Persian and Urdu)
    0xFE70, 0xFEFF,  // Arabic presentation forms B (the joined letters the views draw Arabic with)
    0xFFFD, 0xFFFD,  // the replacement character
    0,
};
const ImWchar search_mark_range[] = {0x2315, 0x2315, 0};

ImFont* add_style(ImFontAtlas& atlas, float size) {
    ImFontConfig sans;
    sans.OversampleH = 2;
    ImFont* font = atlas.AddFontFromFileTTF(sans_path, size, &sans, text_ranges);
    if (font == nullptr) return nullptr;
    if (std::filesystem::exists(mono_path)) {
        ImFontConfig merged;
        merged.MergeMode = true;
        merged.OversampleH = 2;
        atlas.AddFontFromFileTTF(mono_path, size, &merged, search_mark_range);
    }
    return font;
}

}  // namespace

ViewFonts load_fonts(ImFontAtlas& atlas) {
    if (!std::filesystem::exists(sans_path)) {
        ImFont* fallback = atlas.AddFontDefault();
        return ViewFonts{fallback, fallback, fallback, fallback};
    }
    ViewFonts fonts;
    fonts.body = add_style(atlas, body_size);
    fonts.heading = add_style(atlas, heading_size);
    fonts.button = add_style(atlas, button_size);
    fonts.small = add_style(atlas, small_size);
    return fonts;
}

BuiltFonts::BuiltFonts() = default;
BuiltFonts::BuiltFonts(BuiltFonts&&) noexcept = default;
BuiltFonts& BuiltFonts::operator=(BuiltFonts&&) noexcept = default;
BuiltFonts::~BuiltFonts() = default;

BuiltFonts build_fonts() {
    BuiltFonts built;
    built.atlas = std::make_unique<ImFontAtlas>();
    // As tall as its glyphs need, not rounded up to a power of two (a third of it was empty).
    built.atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    built.fonts = load_fonts(*built.atlas);
    built.atlas->Build();
    return built;
}

}  // namespace kestrion::gui
