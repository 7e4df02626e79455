#pragma once
// The characters the desktop has met that the font atlas was not built with. Text is noted once, as it
// enters the desktop (a page of messages, a live message, a name, typed or pasted text); the atlas
// builder takes the whole set for its next build, so the new atlas draws everything met so far. Message
// text is drawn in the body style only, so its characters go to that style alone: thousands of CJK
// characters in a channel then cost one style's glyphs, not five.
//
// The set is bounded. Only characters that some face has count (the others draw as the replacement
// glyph whatever the atlas holds), and once the bound is reached the character met longest ago makes
// room for a new one, where being drawn counts as being met: text made to fill the atlas pushes out
// only what has been neither met nor shown since. Drawing is watched no further than that needs, as a
// frame draws thousands of characters, nearly always ones the atlas has (see DrawnReport).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrion::gui {

enum class GlyphUse { body, every_style };

// What the next frame is to tell of the characters it draws (drawn_characters.hpp). Nothing, while no
// character has made room: the atlas then has all that can be drawn. Once one has, the characters
// drawn that the atlas lacks, so that one still on the screen comes back. And in the one frame after
// room had to be made, every character drawn, so that what is on the screen counts as met and what
// made room is what it does not show.
enum class DrawnReport { none, missing, every };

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

    // A character the last frame drew (as `after_frame` asked: a slot stands for its pair): met again
    // if held; one that made room comes back in the frame's place, as far as the bound allows.
    void drawn(char32_t character, GlyphUse use);
    // Between frames: takes in what the frame drew and says what the next one is to tell. While it is
    // `every`, a build is to wait: what the request holds may change with that frame.
    DrawnReport after_frame();

    // Whether characters entered since the last `take_request`.
    bool has_news() const { return news_; }
    // Every extra character held, by use; clears the news.
    GlyphRequest take_request();

    // Whether `character` is held (an atlas built from the next request has it), and in which styles.
    bool holds(char32_t character) const { return extra_.contains(character); }
    std::optional<GlyphUse> held_use(char32_t character) const;
    // The characters that entered, or came to be wanted in every style, since the last call: at most
    // `max_fresh_characters` of them (`more`: others came too, which wait for a build).
    struct Fresh {
        char32_t character;
        GlyphUse use;
    };
    struct FreshCharacters {
        std::vector<Fresh> characters;
        bool more = false;
    };
    static constexpr std::size_t max_fresh_characters = 256;
    FreshCharacters take_fresh() { return {std::exchange(fresh_, {}), std::exchange(fresh_dropped_, false)}; }

private:
    struct Extra {
        std::list<char32_t>::iterator recency;
        bool every_style = false;
        std::uint32_t shown_in = 0;   // the last frame telling every character that drew it
    };

    void hold(char32_t character, GlyphUse use);
    bool may_hold(char32_t character) const;
    bool counts(char32_t character);
    void meet(Extra& extra, GlyphUse use);
    Extra& enter(char32_t character, GlyphUse use);
    void freshly(char32_t character, GlyphUse use);
    void let_go_oldest();
    void make_room();
    void take_back_drawn();

    Coverage has_face_;
    std::vector<bool> built_in_;
    std::vector<bool> faceless_;     // asked once, remembered
    std::list<char32_t> recency_;    // the extra characters, met most recently first
    std::unordered_map<char32_t, Extra> extra_;
    bool news_ = false;
    std::vector<Fresh> fresh_;
    bool fresh_dropped_ = false;

    // What drawing has told: characters drawn that are not held, taken in after the next frame that
    // tells every character; those that found no room then, as the screen alone filled the bound, are
    // refused until the following one (else each would push out another shown character, and that one
    // the next, a build every couple of seconds for as long as they are shown).
    DrawnReport report_ = DrawnReport::none;
    bool let_go_ = false;            // a character has made room: drawing is watched from now on
    bool refresh_due_ = false;       // room was made, or a drawn character wants some
    std::uint32_t refresh_ = 0;      // frames that told every character, counted
    std::unordered_map<char32_t, GlyphUse> wanted_;
    std::vector<bool> refused_;
};

}  // namespace kestrion::gui
