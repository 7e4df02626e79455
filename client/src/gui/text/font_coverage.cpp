#include "gui/text/font_coverage.hpp"

#include <unicode/uchar.h>

#include "gui/text/presentation_slots.hpp"

namespace kestrion::gui {

FontCoverage::FontCoverage(const FontFiles& files)
    : sans_(files.sans.get()),
      mono_(files.mono.get()),
      cjk_(files.cjk.get(), cjk_face_index),
      emoji_(files.emoji.get()),
      fallback_(files.fallback) {}

bool FontCoverage::face_has(char32_t character) const {
    return sans_.has(character) || mono_.has(character) || cjk_.has(character) || emoji_.has(character) ||
           (fallback_ && fallback_->has(character));
}

bool FontCoverage::has(char32_t character) const {
    // A slot draws its character in one form or, lacking that, the other.
    if (const auto form = slot_form(character)) return face_has(form->base);
    if (in_presentation_slots(character)) return false;
    // Format characters take an empty glyph of the atlas's own: without one they would draw as the
    // replacement glyph.
    if (u_hasBinaryProperty(static_cast<UChar32>(character), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
    return face_has(character);
}

}  // namespace kestrion::gui
