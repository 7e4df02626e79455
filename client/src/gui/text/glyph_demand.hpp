#pragma once
// The characters the desktop has met that the font atlas was not built with. Text is noted once, as it
// enters the desktop (a page of messages, a live message, a name, typed or pasted text); the atlas
// builder takes the whole set for its next build, so the new atlas draws everything met so far. Message
// text is drawn in the body style only, so its characters go to that style alone: thousands of CJK
// characters in a channel then cost one style's glyphs, not five.
//
// The set is bounded. Only characters that some face has count (the others draw as the replacement
// glyph whatever the atlas holds), and once the bound is reached the character met longest ago makes
// room for a new one: text made to fill the atlas pushes out only what has not been met since.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrion::gui {

enum class GlyphUse { body, every_style };

// Where the text the desktop meets is noted: the font rebuilder's demand (a recorder in tests).
class GlyphNotes {
public:
    virtual ~GlyphNotes() = default;
    virtual void note(std::string_view utf8, GlyphUse use) = 0;
};

struct GlyphRequest {
    std::vector<char32_t> every_style;   // ascending
    std::vector<char32_t> body_only;     // ascending, none of them in every_style
};

class GlyphDemand {
public:
    // At most this many characters beyond the built-in ranges enter the atlas. It bounds the atlas
    // (memory, build time) against text made to exhaust it.
    static constexpr std::size_t max_extra_characters = 12000;

    // Whether some face has a character; unset, every character counts.
    using Coverage = std::function<bool(char32_t)>;
    explicit GlyphDemand(Coverage has_face = {});

    // Characters the atlas always has, in every style.
    void add_built_in(char32_t first, char32_t last);

    // A character followed by a variation selector is noted with its presentation slot too.
    void note(std::string_view utf8, GlyphUse use);
    void note(char32_t character, GlyphUse use);

    // Whether characters entered since the last `take_request`.
    bool has_news() const { return news_; }
    // Every extra character held, by use; clears the news.
    GlyphRequest take_request();

private:
    struct Extra {
        std::list<char32_t>::iterator recency;
        bool every_style = false;
    };

    void hold(char32_t character, GlyphUse use);
    bool counts(char32_t character);
    void make_room();

    Coverage has_face_;
    std::vector<bool> built_in_;
    std::vector<bool> faceless_;     // asked once, remembered
    std::list<char32_t> recency_;    // the extra characters, met most recently first
    std::unordered_map<char32_t, Extra> extra_;
    bool news_ = false;
};

}  // namespace kestrion::gui
