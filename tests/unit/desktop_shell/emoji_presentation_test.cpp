// Every emoji character of the technical symbols, dingbats and the other symbol blocks (U+2300-27BF,
// U+2B00-2BFF), alone, asking for its emoji form (U+FE0F) and asking for its text form (U+FE0E), against
// the fonts fontconfig lists as installed (scripts/setup installs Noto Color Emoji, DejaVu and the Noto
// faces): each is drawn, never left blank, in colour where its form is the emoji one (Unicode's
// Emoji_Presentation, or U+FE0F) and a colour font has it, and from a text face where its form is the
// text one and a text face has it; a form no installed font has gives way to the other. Checked through
// both ways a glyph comes: a whole atlas built for the characters met, and the single glyphs drawn for
// the first frames before that build.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "gui/shell/fonts.hpp"
#include "gui/shell/glyph_rasteriser.hpp"
#include "gui/text/font_coverage.hpp"
#include "gui/text/font_files.hpp"
#include "gui/text/glyph_demand.hpp"
#include "gui/text/presentation_slots.hpp"

namespace kestrion::gui {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Which installed fonts have a character, as fontconfig reads their files: colour ones, and scalable
// text ones.
class InstalledFonts {
public:
    InstalledFonts() : config_(FcInitLoadConfigAndFonts()) {
        FcPattern* any = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_COLOR, FC_SCALABLE, FC_CHARSET, nullptr);
        fonts_ = FcFontList(config_, any, objects);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(any);
    }
    ~InstalledFonts() {
        if (fonts_ != nullptr) FcFontSetDestroy(fonts_);
        FcConfigDestroy(config_);
    }
    InstalledFonts(const InstalledFonts&) = delete;
    InstalledFonts& operator=(const InstalledFonts&) = delete;

    bool colour_has(char32_t c) const { return any_has(c, true); }
    bool text_has(char32_t c) const { return any_has(c, false); }

private:
    bool any_has(char32_t c, bool colour) const {
        for (int i = 0; fonts_ != nullptr && i < fonts_->nfont; ++i) {
            FcPattern* font = fonts_->fonts[i];
            FcBool is_colour = FcFalse;
            FcBool scalable = FcFalse;
            FcCharSet* characters = nullptr;
            FcPatternGetBool(font, FC_COLOR, 0, &is_colour);
            FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch) continue;
            if ((is_colour == FcTrue) != colour || (!colour && scalable != FcTrue)) continue;
            if (FcCharSetHasChar(characters, c) == FcTrue) return true;
        }
        return false;
    }

    FcConfig* config_;
    FcFontSet* fonts_ = nullptr;
};

std::string utf8_of(char32_t c) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
    return std::string(bytes, static_cast<std::size_t>(length));
}

enum class Form { alone, emoji_selector, text_selector };

struct EmojiCase {
    char32_t character;
    Form form;
    std::string text;       // the character as sent
    bool colour;            // drawn from the colour font
};

std::string name_of(const EmojiCase& c) {
    static const char* const forms[] = {"alone", "with U+FE0F", "with U+FE0E"};
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c.character));
    return std::string(code) + " " + c.text + " " + forms[static_cast<int>(c.form)];
}

std::vector<EmojiCase> emoji_cases(const InstalledFonts& installed) {
    std::vector<EmojiCase> cases;
    for (const auto& [first, last] : {std::pair{char32_t{0x2300}, char32_t{0x27BF}}, std::pair{char32_t{0x2B00}, char32_t{0x2BFF}}}) {
        for (char32_t c = first; c <= last; ++c) {
            if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI)) continue;
            const bool emoji_by_default = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
            const bool colour_has = installed.colour_has(c);
            const bool text_has = installed.text_has(c);
            EXPECT_TRUE(colour_has || text_has) << "U+" << std::hex << static_cast<unsigned>(c) << ": no installed font has it";
            for (const Form form : {Form::alone, Form::emoji_selector, Form::text_selector}) {
                const bool wants_colour = form == Form::emoji_selector || (form == Form::alone && emoji_by_default);
                std::string text = utf8_of(c);
                if (form == Form::emoji_selector) text += utf8_of(emoji_presentation_selector);
                if (form == Form::text_selector) text += utf8_of(text_presentation_selector);
                cases.push_back({c, form, text, wants_colour ? colour_has : !text_has});
            }
        }
    }
    return cases;
}

class EmojiPresentationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { files = new FontFiles(open_font_files()); }
    static void TearDownTestSuite() { delete files; }
    static FontFiles* files;
};

FontFiles* EmojiPresentationTest::files = nullptr;

// The checks list the characters at fault together: a whole block drawn the wrong way is one line.
TEST_F(EmojiPresentationTest, AWholeAtlasDrawsEachInTheFormItTakes) {
    ASSERT_TRUE(files->sans && files->emoji) << "the Debian fonts are installed";
    const InstalledFonts installed;
    const auto cases = emoji_cases(installed);
    ASSERT_GT(cases.size(), 300u);
    const FontCoverage coverage(*files);
    GlyphDemand demand([&](char32_t c) { return coverage.has(c); });
    add_built_in_ranges(demand, *files);
    for (const auto& c : cases) demand.note(c.text, GlyphUse::every_style);
    const BuiltFonts built = build_fonts(*files, demand.take_request());
    const ViewFonts& fonts = built.fonts;
    for (ImFont* font : {fonts.body, fonts.heading, fonts.button, fonts.small, fonts.mono}) {
        const ImFontGlyph* replacement = font->FindGlyphNoFallback(static_cast<ImWchar>(replacement_character));
        ASSERT_NE(replacement, nullptr);
        std::string blank;
        std::string wrong_form;
        for (const auto& c : cases) {
            const char32_t shown = shown_character_at(c.text, 0).code_point;
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(shown));
            if (glyph == nullptr || !glyph->Visible || (glyph->U0 == replacement->U0 && glyph->V0 == replacement->V0)) {
                blank += name_of(c) + "\n";
            } else if (static_cast<bool>(glyph->Colored) != c.colour) {
                wrong_form += name_of(c) + (c.colour ? " (wants colour)\n" : " (wants text)\n");
            }
        }
        EXPECT_EQ(blank, "") << "size " << font->FontSize << ": drawn blank or as the replacement glyph";
        EXPECT_EQ(wrong_form, "") << "size " << font->FontSize << ": drawn in the other form";
    }
}

TEST_F(EmojiPresentationTest, TheFirstFramesGlyphsDrawEachInTheFormItTakes) {
    const InstalledFonts installed;
    const auto cases = emoji_cases(installed);
    GlyphRasteriser rasteriser(*files);
    std::string blank;
    std::string wrong_form;
    for (const auto& c : cases) {
        const char32_t shown = shown_character_at(c.text, 0).code_point;
        const auto glyph = rasteriser.glyph(shown, FontStyle::body);
        if (!glyph || glyph->width == 0 || glyph->height == 0) {
            blank += name_of(c) + "\n";
        } else if (glyph->colour != c.colour) {
            wrong_form += name_of(c) + (c.colour ? " (wants colour)\n" : " (wants text)\n");
        }
    }
    EXPECT_EQ(blank, "") << "drawn blank";
    EXPECT_EQ(wrong_form, "") << "drawn in the other form";
}

// The characters a message meets in these blocks are the demand's to hold, as characters of any other
// block are: the atlas of a fresh start has none of them in colour, and stays one byte a pixel.
TEST_F(EmojiPresentationTest, EmojiOfTheSymbolBlocksEnterWhenMet) {
    const FontCoverage coverage(*files);
    GlyphDemand demand([&](char32_t c) { return coverage.has(c); });
    add_built_in_ranges(demand, *files);
    demand.note("ok ✅ no ❌ ☕ ✔ ☀", GlyphUse::body);
    const auto request = demand.take_request();
    EXPECT_EQ(request.body_only, (std::vector<char32_t>{U'☕', U'✅', U'❌'}))
        << "those DejaVu lacks and those whose own form is the emoji; ✔ and ☀ take DejaVu's";
}

}  // namespace
}  // namespace kestrion::gui
