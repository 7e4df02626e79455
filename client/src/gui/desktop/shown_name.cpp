#include "gui/desktop/shown_name.hpp"

#include "api/reply_text.hpp"

namespace kestrion::gui {
namespace {

// Bytes looked at: four for each character shown, and as many again for blanks that fold away.
constexpr std::size_t looked_at_bytes = longest_shown_name_chars * 8;

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string shown_name(std::string_view name) {
    bool cut = false;
    if (name.size() > looked_at_bytes) {
        std::size_t end = looked_at_bytes;
        while (end > 0 && is_continuation(name[end])) --end;
        name = name.substr(0, end);
        cut = true;
    }
    return api::one_line(name, longest_shown_name_chars, cut);
}

// Folding blanks leaves every character in view: only a cut hides part of the name.
bool is_shown_whole(std::string_view name) {
    if (name.size() > looked_at_bytes) return false;
    return shown_name(name) == api::one_line(name, name.size(), false);
}

}  // namespace kestrion::gui
