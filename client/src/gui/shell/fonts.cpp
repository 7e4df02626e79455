#include "gui/shell/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include <imgui.h>
#include <unicode/uchar.h>

#include "gui/text/combining_marks.hpp"
#include "gui/text/font_face.hpp"
#include "gui/text/presentation_slots.hpp"

namespace kestrion::gui {
namespace {

constexpr float heading_size = 22.0F;
constexpr float body_size = 15.0F;
constexpr float button_size = 14.0F;
constexpr float small_size = 12.5F;
constexpr float mono_size = 13.0F;

// What a character no glyph was built for draws as: a blank (U+FDD0 is a noncharacter, never drawn).
constexpr ImWchar blank_character = 0xFDD0;
constexpr ImWchar replacement_character = 0xFFFD;

// The scripts and symbol blocks that names and messages commonly use; every atlas has those of their
// characters that DejaVu Sans draws as text (built_in_ranges), other characters enter as they are met.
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
constexpr char32_t search_mark = 0x2315;
const ImWchar search_mark_range[] = {search_mark, search_mark, 0};

using Ranges = std::vector<ImWchar>;

// The fonts' own character sets, read on the building thread.
struct Faces {
    explicit Faces(const FontFiles& files)
        : sans(files.sans.get()), mono(files.mono.get()), cjk(files.cjk.get(), cjk_face_index), emoji(files.emoji.get()),
          fallback(files.fallback) {}
    bool text_has(char32_t c) const { return sans.has(c) || mono.has(c) || cjk.has(c); }
    std::optional<std::size_t> fallback_for(char32_t c) const {
        return fallback ? fallback->face_for(c) : std::nullopt;
    }

    FontFace sans;
    FontFace mono;
    FontFace cjk;
    FontFace emoji;
    std::shared_ptr<const FallbackFonts> fallback;
};

// Emoji presentation characters (and skin tones, flags' letters) come from the colour font even where
// DejaVu has a plain glyph for them (it has a few emoticons); the colour font fills in anything else no
// text face has, the fallback faces included (⏭ and ⛰ are text in Noto Sans Symbols 2).
bool wants_colour(const Faces& faces, char32_t c) {
    return prefers_colour(c, faces.emoji.has(c), faces.text_has(c) || faces.fallback_for(c).has_value());
}

// A glyph of the atlas drawn under another code point than its character's: a presentation slot.
struct SlotGlyph {
    char32_t slot = 0;
    char32_t base = 0;
};

// The characters of one style split by where they are drawn from.
struct StyleCharacters {
    Ranges text;                                // ImGui ranges (pairs, 0-terminated), for the FreeType builder
    std::map<std::size_t, Ranges> fallback;     // the same, by fallback face
    std::vector<SlotGlyph> colour;              // drawn from the emoji font (slot: where; base: which picture)
    std::vector<SlotGlyph> copies;              // a slot drawn with its character's text glyph
    // Format characters: some fonts draw a box for them.
    std::vector<char32_t> invisible;
};

void add_range(Ranges& ranges, char32_t c) {
    ranges.push_back(static_cast<ImWchar>(c));
    ranges.push_back(static_cast<ImWchar>(c));
}

// Where the text glyph of `c` comes from; false when no text face has it.
bool add_text_character(const Faces& faces, StyleCharacters& sorted, char32_t c) {
    if (faces.text_has(c)) {
        add_range(sorted.text, c);
        return true;
    }
    if (const auto face = faces.fallback_for(c)) {
        add_range(sorted.fallback[*face], c);
        return true;
    }
    return false;
}

// A slot takes the form its selector asks for, or the character's other form where no face has that one.
void sort_slot(const Faces& faces, StyleCharacters& sorted, char32_t slot, SlotForm form) {
    if (form.colour && faces.emoji.has(form.base)) {
        sorted.colour.push_back({slot, form.base});
    } else if (!form.colour && add_text_character(faces, sorted, form.base)) {
        sorted.copies.push_back({slot, form.base});
    } else if (form.colour) {
        sorted.copies.push_back({slot, form.base});
    } else if (faces.emoji.has(form.base)) {
        sorted.colour.push_back({slot, form.base});
    }
}

StyleCharacters sort_characters(const Faces& faces, const std::vector<char32_t>& characters) {
    StyleCharacters sorted;
    for (const char32_t c : characters) {
        if (const auto form = slot_form(c)) {
            sort_slot(faces, sorted, c, *form);
        } else if (is_invisible(c)) {
            sorted.invisible.push_back(c);
        } else if (wants_colour(faces, c)) {
            sorted.colour.push_back({c, c});
        } else {
            add_text_character(faces, sorted, c);   // a character no face has is left to the replacement glyph
        }
    }
    // A slot's character may have come in twice (as itself and for its slot): the builder takes it once.
    sorted.text.push_back(0);
    for (auto& [face, ranges] : sorted.fallback) ranges.push_back(0);
    return sorted;
}

// The format characters of the built-in ranges (soft hyphen, joiners, direction marks).
std::vector<char32_t> built_in_invisible() {
    std::vector<char32_t> invisible;
    for (const ImWchar* range = text_ranges; range[0] != 0; range += 2)
        for (char32_t c = range[0]; c <= range[1]; ++c)
            if (is_invisible(c)) invisible.push_back(c);
    return invisible;
}

// The characters of the blocks above that every atlas has from the start, as ImGui ranges without their
// end: those DejaVu Sans draws as text (and the search mark, from DejaVu Sans Mono) and the format
// characters. The others of those blocks enter as they are met, as any other character does, and are
// drawn from the face that has them: the emoji DejaVu lacks (✅ ❌ ✨), and those it has but whose own
// form is the emoji (☕ ⚡), in colour; a letter it lacks from the face fontconfig finds.
Ranges built_in_ranges(const Faces& faces) {
    Ranges ranges;
    for (const ImWchar* range = text_ranges; range[0] != 0; range += 2) {
        for (char32_t c = range[0]; c <= range[1]; ++c) {
            if (!is_invisible(c) && c != search_mark && (!faces.sans.has(c) || wants_colour(faces, c))) continue;
            if (!ranges.empty() && ranges.back() + 1U == c) {
                ranges.back() = static_cast<ImWchar>(c);
            } else {
                ranges.push_back(static_cast<ImWchar>(c));
                ranges.push_back(static_cast<ImWchar>(c));
            }
        }
    }
    return ranges;
}

Ranges with_built_in(const Ranges& built_in, const Ranges& extra) {
    Ranges ranges = built_in;
    ranges.insert(ranges.end(), extra.begin(), extra.end());
    return ranges;
}

// A colour glyph waiting for the atlas's picture: its rectangle is reserved before the build.
struct PendingColourGlyph {
    ImFont* font = nullptr;
    char32_t character = 0;
    int rect = -1;
    ColourGlyph picture;
};

struct PendingCopy {
    ImFont* font = nullptr;
    SlotGlyph glyph;
};

// Everything a build reads until ImGui has finished it (the builder keeps pointers to the ranges).
struct BuildInputs {
    Ranges built_in;   // built_in_ranges, the same for every style
    std::vector<std::unique_ptr<Ranges>> ranges;
    std::vector<PendingColourGlyph> colour;
    std::vector<PendingCopy> copies;
    std::vector<std::pair<ImFont*, char32_t>> invisible;

    const ImWchar* keep(Ranges r) {
        ranges.push_back(std::make_unique<Ranges>(std::move(r)));
        return ranges.back()->data();
    }
};

ImFont* add_file(ImFontAtlas& atlas, const MappedFile& file, float size, const ImWchar* ranges, bool merge,
                 int face_index = 0) {
    ImFontConfig config;
    config.MergeMode = merge;
    config.FontNo = face_index;
    // The mapping is shared by every atlas and outlives them.
    config.FontDataOwnedByAtlas = false;
    return atlas.AddFontFromMemoryTTF(file.data(), static_cast<int>(file.size()), size, &config, ranges);
}

ImFont* add_style(ImFontAtlas& atlas, const FontFiles& files, const Faces& faces, BuildInputs& inputs,
                  StyleSpec spec, const StyleCharacters& characters) {
    const ImWchar* own = inputs.keep(with_built_in(inputs.built_in, characters.text));
    const MappedFile* primary = spec.monospace && files.mono ? files.mono.get() : files.sans.get();
    ImFont* font = add_file(atlas, *primary, spec.size, own, false);
    if (font == nullptr) return nullptr;
    if (spec.monospace && primary == files.mono.get()) {
        add_file(atlas, *files.sans, spec.size, own, true);   // what the monospace font lacks
    } else if (files.mono) {
        add_file(atlas, *files.mono, spec.size, search_mark_range, true);
    }
    if (files.cjk && characters.text.size() > 1)
        add_file(atlas, *files.cjk, spec.size * cjk_scale, inputs.keep(characters.text), true, cjk_face_index);
    for (const auto& [face, ranges] : characters.fallback) {
        const FallbackFace& fallback = files.fallback->faces()[face];
        if (const auto file = files.fallback_files->file(fallback.file))
            add_file(atlas, *file, spec.size * fallback_scale, inputs.keep(ranges), true, fallback.index);
    }

    const int emoji_height = emoji_picture_height(spec.size);
    for (const SlotGlyph& colour : characters.colour) {
        auto picture = faces.emoji.colour_glyph(colour.base, emoji_height);
        if (!picture) continue;
        const int rect = atlas.AddCustomRectRegular(picture->width, picture->height);
        inputs.colour.push_back({font, colour.slot, rect, std::move(*picture)});
    }
    for (const SlotGlyph& copy : characters.copies) inputs.copies.push_back({font, copy});
    for (const char32_t c : characters.invisible) inputs.invisible.emplace_back(font, c);
    static const std::vector<char32_t> always_invisible = built_in_invisible();
    for (const char32_t c : always_invisible) inputs.invisible.emplace_back(font, c);
    return font;
}

// A slot drawn with its character's glyph as the build made it (a text glyph: no colour one yet).
void add_copies(const BuildInputs& inputs) {
    for (const PendingCopy& copy : inputs.copies) {
        const ImFontGlyph* found = copy.font->FindGlyphNoFallback(static_cast<ImWchar>(copy.glyph.base));
        if (found == nullptr) continue;
        const ImFontGlyph source = *found;   // AddGlyph may move the glyphs
        copy.font->AddGlyph(nullptr, static_cast<ImWchar>(copy.glyph.slot), source.X0, source.Y0, source.X1, source.Y1,
                            source.U0, source.V0, source.U1, source.V1, source.AdvanceX);
        copy.font->Glyphs.back().Colored = source.Colored;
    }
}

// A combining mark takes no room of its own whatever its font gives it, and is drawn back over the
// character before it: where the measuring helpers place it, so a short text drawn by the toolkit
// and a long one drawn by those helpers agree.
void put_marks_on_their_bases(ImFont& font) {
    for (ImFontGlyph& glyph : font.Glyphs) {
        if (glyph.AdvanceX == 0 || !is_combining_mark(glyph.Codepoint)) continue;
        glyph.X0 -= glyph.AdvanceX;
        glyph.X1 -= glyph.AdvanceX;
        glyph.AdvanceX = 0;
    }
}

// Copies the colour pictures into the built atlas (which becomes RGBA) and adds their glyphs, the slots
// drawn with text glyphs and the invisible ones; a glyph added later takes the character's place in the
// lookup.
void add_late_glyphs(ImFontAtlas& atlas, const BuildInputs& inputs) {
    add_copies(inputs);
    if (!inputs.colour.empty()) {
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
        auto* texture = reinterpret_cast<std::uint32_t*>(pixels);
        for (const PendingColourGlyph& glyph : inputs.colour) {
            const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect);
            if (!rect->IsPacked()) continue;
            for (int y = 0; y < glyph.picture.height; ++y)
                std::memcpy(texture + static_cast<std::ptrdiff_t>(rect->Y + y) * width + rect->X,
                            glyph.picture.pixels.data() + static_cast<std::ptrdiff_t>(y) * glyph.picture.width,
                            static_cast<std::size_t>(glyph.picture.width) * sizeof(std::uint32_t));
            ImVec2 uv0;
            ImVec2 uv1;
            atlas.CalcCustomRectUV(rect, &uv0, &uv1);
            const float x0 = emoji_inset;
            const float y0 = std::round((glyph.font->FontSize - static_cast<float>(glyph.picture.height)) / 2.0F);
            glyph.font->AddGlyph(nullptr, static_cast<ImWchar>(glyph.character), x0, y0,
                                 x0 + static_cast<float>(glyph.picture.width), y0 + static_cast<float>(glyph.picture.height),
                                 uv0.x, uv0.y, uv1.x, uv1.y, emoji_advance(glyph.picture.width));
            glyph.font->Glyphs.back().Colored = true;
        }
        atlas.TexPixelsUseColors = true;
    }
    for (const auto& [font, c] : inputs.invisible)
        font->AddGlyph(nullptr, static_cast<ImWchar>(c), 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (ImFont* font : atlas.Fonts) {
        put_marks_on_their_bases(*font);
        finish_glyph_lookup(*font);
    }
}

std::vector<char32_t> united(const GlyphRequest& extra) {
    std::vector<char32_t> all;
    std::merge(extra.every_style.begin(), extra.every_style.end(), extra.body_only.begin(), extra.body_only.end(),
               std::back_inserter(all));
    return all;
}

// A character the build was asked for that no face has draws as the replacement glyph: a blank is only
// for what has yet to be built, and would hide that something is there.
void mark_characters_no_face_has(ImFont& font, const std::vector<char32_t>& asked) {
    const ImFontGlyph* replacement = font.FindGlyphNoFallback(replacement_character);
    if (replacement == nullptr) return;
    const ImFontGlyph mark = *replacement;
    bool marked = false;
    for (const char32_t c : asked) {
        if (c > IM_UNICODE_CODEPOINT_MAX || is_invisible(c) || font.FindGlyphNoFallback(static_cast<ImWchar>(c)))
            continue;
        font.AddGlyph(nullptr, static_cast<ImWchar>(c), mark.X0, mark.Y0, mark.X1, mark.Y1, mark.U0, mark.V0, mark.U1,
                      mark.V1, mark.AdvanceX);
        marked = true;
    }
    if (marked) font.BuildLookupTable();
}

}  // namespace

StyleSpec style_spec(FontStyle style) {
    switch (style) {
    case FontStyle::heading: return {heading_size, false};
    case FontStyle::button: return {button_size, false};
    case FontStyle::small: return {small_size, false};
    case FontStyle::mono: return {mono_size, true};
    case FontStyle::body: break;
    }
    return {body_size, false};
}

ImFont* font_of(const ViewFonts& fonts, FontStyle style) {
    switch (style) {
    case FontStyle::heading: return fonts.heading;
    case FontStyle::button: return fonts.button;
    case FontStyle::small: return fonts.small;
    case FontStyle::mono: return fonts.mono;
    case FontStyle::body: break;
    }
    return fonts.body;
}

bool prefers_colour(char32_t c, bool colour_font_has, bool text_font_has) {
    if (!colour_font_has) return false;
    const auto code = static_cast<UChar32>(c);
    return u_hasBinaryProperty(code, UCHAR_EMOJI_PRESENTATION) || u_hasBinaryProperty(code, UCHAR_EMOJI_MODIFIER) ||
           u_hasBinaryProperty(code, UCHAR_REGIONAL_INDICATOR) || !text_font_has;
}

int emoji_picture_height(float size) { return std::max(1, static_cast<int>(std::lround(size)) - 2 * emoji_inset); }

bool is_invisible(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT); }

void finish_glyph_lookup(ImFont& font) {
    if (font.FindGlyphNoFallback(blank_character) == nullptr) {
        const ImFontGlyph* replacement = font.FindGlyphNoFallback(replacement_character);
        const float width = replacement != nullptr ? replacement->AdvanceX : font.FontSize / 2;
        font.AddGlyph(nullptr, blank_character, 0, 0, 0, 0, 0, 0, 0, 0, width);
    }
    font.FallbackChar = blank_character;
    font.BuildLookupTable();
}

BuiltFonts::BuiltFonts() = default;
BuiltFonts::BuiltFonts(BuiltFonts&&) noexcept = default;
BuiltFonts& BuiltFonts::operator=(BuiltFonts&&) noexcept = default;
BuiltFonts::~BuiltFonts() = default;

ViewFonts build_fonts_into(ImFontAtlas& atlas, const FontFiles& files, const GlyphRequest& extra,
                           PatchArea* patch_area, int patch_rows) {
    // As tall as its glyphs need, not rounded up to a power of two (a third of it was empty).
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    if (!files.sans) {
        ImFont* fallback = atlas.AddFontDefault();
        atlas.Build();
        return ViewFonts{fallback, fallback, fallback, fallback, fallback};
    }
    const Faces faces(files);
    const StyleCharacters every_style = sort_characters(faces, extra.every_style);
    const StyleCharacters body = sort_characters(faces, united(extra));
    BuildInputs inputs;
    inputs.built_in = built_in_ranges(faces);
    ViewFonts fonts;
    // The body first: ImGui's default font.
    fonts.body = add_style(atlas, files, faces, inputs, style_spec(FontStyle::body), body);
    fonts.heading = add_style(atlas, files, faces, inputs, style_spec(FontStyle::heading), every_style);
    fonts.button = add_style(atlas, files, faces, inputs, style_spec(FontStyle::button), every_style);
    fonts.small = add_style(atlas, files, faces, inputs, style_spec(FontStyle::small), every_style);
    fonts.mono = add_style(atlas, files, faces, inputs, style_spec(FontStyle::mono), every_style);
    const int patch_rect = atlas.AddCustomRectRegular(patch_area_width, std::max(patch_rows, least_patch_rows));
    atlas.Build();
    add_late_glyphs(atlas, inputs);
    mark_characters_no_face_has(*fonts.body, united(extra));
    for (ImFont* font : {fonts.heading, fonts.button, fonts.small, fonts.mono})
        mark_characters_no_face_has(*font, extra.every_style);
    if (const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(patch_rect); patch_area && rect->IsPacked())
        *patch_area = {rect->X, rect->Y, rect->Width, rect->Height};
    return fonts;
}

BuiltFonts build_fonts(const FontFiles& files, const GlyphRequest& extra, int patch_rows) {
    BuiltFonts built;
    built.atlas = std::make_unique<ImFontAtlas>();
    built.fonts = build_fonts_into(*built.atlas, files, extra, &built.patch_area, patch_rows);
    return built;
}

void add_built_in_ranges(GlyphDemand& demand, const FontFiles& files) {
    const Faces faces(files);
    const Ranges ranges = built_in_ranges(faces);
    for (std::size_t pair = 0; pair + 1 < ranges.size(); pair += 2) demand.add_built_in(ranges[pair], ranges[pair + 1]);
}

}  // namespace kestrion::gui
