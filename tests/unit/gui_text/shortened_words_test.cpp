#include <gtest/gtest.h>

#include <string>

#include "gui/text/shortened_words.hpp"

namespace kestrion::gui {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(ShortenedWords, LongWordsKeepTheirStartAndEnd) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t longest;
        std::string shortened;
    };
    const std::string path = "/tmp/kestrion-road-x1/home/.config/Kestrion/Kestrion/config/unsent-messages.json:";
    const Case cases[] = {
        {"a message of short words", "Could not keep the unsent messages", 20, "Could not keep the unsent messages"},
        {"a path inside a message keeps what follows it, and its file's name",
         "Could not keep the unsent messages for the next start: " + path + " Read-only file system. Trying again in 4 s", 40,
         "Could not keep the unsent messages for the next start: /tmp/kestrion-r…/unsent-messages.json: Read-only file "
         "system. Trying again in 4 s"},
        {"a word of twenty characters, the most kept", repeated("a", 20), 20, repeated("a", 20)},
        {"one more, without a slash", repeated("a", 7) + repeated("b", 14), 20, "aaaaaaa…bbbbbbbbbbbb"},
        {"counted in characters, not bytes", repeated("\u05D0", 30) + " ok", 20,
         repeated("\u05D0", 7) + "…" + repeated("\u05D0", 12) + " ok"},
        {"every kind of white space ends a word and stays", repeated("x", 25) + "\t\u3000" + repeated("y", 25), 20,
         repeated("x", 7) + "…" + repeated("x", 12) + "\t\u3000" + repeated("y", 7) + "…" + repeated("y", 12)},
        {"bytes that are no UTF-8 count as characters", "\xFF" + repeated("z", 24), 20, "\xFFzzzzzz…zzzzzzzzzzzz"},
        {"nothing", "", 20, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(with_long_words_shortened(c.text, c.longest), c.shortened) << c.what;
}

}  // namespace
}  // namespace kestrion::gui
