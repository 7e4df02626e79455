#pragma once
// Whether any face the atlas can draw from has a character: the desktop's own fonts, the colour emoji
// and the fallback faces. The glyph demand asks before it counts a character, so that characters no
// face has (they draw as the replacement glyph whatever the atlas holds) cost nothing.

#include <memory>

#include "gui/text/font_face.hpp"
#include "gui/text/font_fallback.hpp"
#include "gui/text/font_files.hpp"

namespace kestrion::gui {

class FontCoverage {
public:
    explicit FontCoverage(const FontFiles& files);

    bool has(char32_t character) const;

private:
    bool face_has(char32_t character) const;

    FontFace sans_;
    FontFace mono_;
    FontFace cjk_;
    FontFace emoji_;
    std::shared_ptr<const FallbackFonts> fallback_;
};

}  // namespace kestrion::gui
