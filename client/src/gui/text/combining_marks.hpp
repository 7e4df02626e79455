#pragma once
// Combining marks sit on the character before them (general categories Mn and Me): on the screen they
// take no room of their own, in the atlas and in the measuring helpers alike.

#include <unicode/uchar.h>

namespace kestrion::gui {

inline bool is_combining_mark(char32_t code_point) {
    // Below U+0300 no character is one.
    constexpr char32_t first_combining_mark = 0x0300;
    if (code_point < first_combining_mark) return false;
    const auto type = u_charType(static_cast<UChar32>(code_point));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

}  // namespace kestrion::gui
