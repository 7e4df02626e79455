#pragma once
// The characters the desktop has met that the font atlas was not built with. Text is noted as it is
// met (names, messages, typed characters); the atlas builder takes the whole set for its next build,
// so the new atlas draws everything met so far. Message text is drawn in the body style only, so its
// characters go to that style alone: thousands of CJK characters in a channel then cost one style's
// glyphs, not five.

#include <cstddef>
#include <string_view>
#include <vector>

namespace kestrion::gui {

enum class GlyphUse { body, every_style };

struct GlyphRequest {
    std::vector<char32_t> every_style;   // ascending
    std::vector<char32_t> body_only;     // ascending, none of them in every_style
};

class GlyphDemand {
public:
    // At most this many characters beyond the built-in ranges enter the atlas; later ones draw as the
    // replacement glyph. It bounds the atlas (memory, build time) against text made to exhaust it.
    static constexpr std::size_t max_extra_characters = 12000;

    GlyphDemand();

    // Characters the atlas always has, in every style.
    void add_built_in(char32_t first, char32_t last);

    void note(std::string_view utf8, GlyphUse use);
    void note(char32_t character, GlyphUse use);

    // Whether characters were met since the last `take_request`.
    bool has_news() const { return news_; }
    // Every extra character met so far, by use; clears the news.
    GlyphRequest take_request();

private:
    std::vector<bool> in_every_style_;
    std::vector<bool> in_body_;
    std::vector<char32_t> every_style_;
    std::vector<char32_t> body_only_;
    bool news_ = false;
};

}  // namespace kestrion::gui
