#include "gui/text/font_fallback.hpp"

#include <fontconfig/fontconfig.h>

#include "gui/text/presentation_slots.hpp"

namespace kestrion::gui {
namespace {

// The text the faces are ordered for: what the desktop's own text font (DejaVu Sans) is.
constexpr const char* text_pattern = "sans-serif";

// A character set of fontconfig's, given back when it goes.
struct CharacterSet {
    explicit CharacterSet(FcCharSet* set) : set(set) {}
    CharacterSet(CharacterSet&& other) noexcept : set(other.set) { other.set = nullptr; }
    CharacterSet(const CharacterSet&) = delete;
    CharacterSet& operator=(const CharacterSet&) = delete;
    ~CharacterSet() {
        if (set != nullptr) FcCharSetDestroy(set);
    }
    FcCharSet* set;
};

// The colour emoji font is one of the desktop's own; a bitmap-only font cannot be drawn at our sizes.
bool usable_face(FcPattern* font) {
    FcBool colour = FcFalse;
    FcBool scalable = FcFalse;
    if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour == FcTrue) return false;
    return FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable == FcTrue;
}

}  // namespace

struct FallbackFonts::Coverage {
    FcConfig* config = nullptr;
    std::vector<CharacterSet> of_face;   // beside `faces_`
    CharacterSet all{FcCharSetCreate()};

    ~Coverage() {
        of_face.clear();
        if (config != nullptr) FcConfigDestroy(config);
    }
};

FallbackFonts::FallbackFonts() = default;
FallbackFonts::~FallbackFonts() = default;

std::shared_ptr<const FallbackFonts> FallbackFonts::find_installed() {
    auto fonts = std::make_shared<FallbackFonts>();
    auto coverage = std::make_unique<Coverage>();
    // A configuration of our own, so nothing else in the process shares or changes it.
    coverage->config = FcInitLoadConfigAndFonts();
    if (coverage->config == nullptr) return fonts;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(text_pattern));
    if (pattern == nullptr) return fonts;
    FcConfigSubstitute(coverage->config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Trimmed: a face that adds no character to those before it (a bold of the same family) is left out.
    FcFontSet* sorted = FcFontSort(coverage->config, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    if (sorted == nullptr) return fonts;
    for (int i = 0; i < sorted->nfont; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcChar8* file = nullptr;
        FcCharSet* characters = nullptr;
        int index = 0;
        if (!usable_face(font) || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch)
            continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        fonts->faces_.push_back({reinterpret_cast<const char*>(file), index});
        coverage->of_face.emplace_back(FcCharSetCopy(characters));
        FcCharSetMerge(coverage->all.set, characters, nullptr);
    }
    FcFontSetDestroy(sorted);
    fonts->coverage_ = std::move(coverage);
    return fonts;
}

bool FallbackFonts::has(char32_t character) const {
    return coverage_ != nullptr && !in_presentation_slots(character) &&
           FcCharSetHasChar(coverage_->all.set, character) == FcTrue;
}

std::optional<std::size_t> FallbackFonts::face_for(char32_t character) const {
    if (!has(character)) return std::nullopt;
    for (std::size_t i = 0; i < faces_.size(); ++i)
        if (FcCharSetHasChar(coverage_->of_face[i].set, character) == FcTrue) return i;
    return std::nullopt;
}

}  // namespace kestrion::gui
