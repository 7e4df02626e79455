/*
 * Checks how overlong words in a text are cut in the middle, by comparing whole results with
 * strings written out by hand. The limit holds for each word, not for the text, and white space
 * between words comes through unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/text/shortened_words.hpp"

namespace kestrion::gui {
namespace {

TEST(ShortenedWords, LongWordsKeepTheirStartAndEnd) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t longest;
        std::string shortened;
    };
    const std::string alef5 = "\u05D0\u05D0\u05D0\u05D0\u05D0";
    const std::string path = "/tmp/kestrion-road-x1/home/.config/Kestrion/Kestrion/config/unsent-messages.json:";
    // With a limit of 20, a longer word keeps 7 characters, the ellipsis and 12 more, 20 in all.
    // With 40, the path keeps 15, the ellipsis and 22, which is 38: its end starts at the last
    // slash instead of filling the limit with part of a directory's name.
    const Case cases[] = {
        {"a message of short words", "Could not keep the unsent messages", 20, "Could not keep the unsent messages"},
        {"a path inside a message keeps what follows it, and its file's name",
         "Could not keep the unsent messages for the next start: " + path + " Read-only file system. Trying again in 4 s", 40,
         "Could not keep the unsent messages for the next start: /tmp/kestrion-r…/unsent-messages.json: Read-only file "
         "system. Trying again in 4 s"},
        {"a word of twenty characters, the most kept", std::string(20, 'a'), 20, std::string(20, 'a')},
        {"one more, without a slash", std::string(7, 'a') + std::string(14, 'b'), 20, "aaaaaaa…bbbbbbbbbbbb"},
        {"counted in characters, not bytes", alef5 + alef5 + alef5 + alef5 + alef5 + alef5 + " ok", 20,
         alef5 + "\u05D0\u05D0…" + alef5 + alef5 + "\u05D0\u05D0 ok"},
        {"every kind of white space ends a word and stays", std::string(25, 'x') + "\t\u3000" + std::string(25, 'y'), 20,
         std::string(7, 'x') + "…" + std::string(12, 'x') + "\t\u3000" + std::string(7, 'y') + "…" + std::string(12, 'y')},
        {"bytes that are no UTF-8 count as characters", "\xFF" + std::string(24, 'z'), 20, "\xFFzzzzzz…zzzzzzzzzzzz"},
        {"nothing", "", 20, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(with_long_words_shortened(c.text, c.longest), c.shortened) << c.what;
}

}  // namespace
}  // namespace kestrion::gui
