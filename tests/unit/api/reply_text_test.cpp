/*
 * Checks how the body of an HTTP reply becomes one short line for an error message. Bodies of
 * several kinds are run through the conversion: plain text, markup, JSON, control characters and
 * raw binary. Long bodies must be shortened without splitting a character, and the last test
 * follows a proxy's error page into the error object, which carries both the short line and the
 * untouched body.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/reply_text.hpp"
#include "api/status_error.hpp"
#include "api/utf8.hpp"

namespace kestrion::api {
namespace {

// The title and the heading say the same thing, which is why the expected text has "502 Bad
// Gateway" twice.
const std::string nginx_502 =
    "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n"
    "<hr><center>nginx/1.22.1</center>\r\n</body>\r\n</html>\r\n";

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 mark the start of a
// character: "é" is the two bytes C3 A9 and counts as one.
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return count;
}

TEST(ReplyText, OneLineTable) {
    struct Case {
        const char* name;
        std::string body;
        bool cut;
        std::string text;
    };
    // Some literals are split because a hex escape takes in as many hex digits as follow: "\x7fc"
    // would be a single escape. Explicit lengths keep the embedded NULs. A run of blanks and
    // controls shrinks to one blank, and the invalid byte 0x89 becomes U+FFFD. Tags are dropped
    // just from bodies that look like markup from the start, and an unknown entity such as &bogus;
    // stays as it is.
    const Case cases[] = {
        {"plain sentence", "server not found", false, "server not found"},
        {"empty", "", false, ""},
        {"empty but cut", "", true, "…"},
        {"proxy page", nginx_502, false, "502 Bad Gateway 502 Bad Gateway nginx/1.22.1"},
        {"multi-line text", "line one\nline two\r\n\tline three\n\n", false, "line one line two line three"},
        {"NUL, DEL and C1 controls", std::string("a\0b\x7f" "c\xC2\x85" "d", 8), false, "a b c d"},
        {"line and paragraph separators", "one\xE2\x80\xA8two\xE2\x80\xA9three", false, "one two three"},
        {"binary bytes", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false, "\xEF\xBF\xBDPNG IHDR"},
        {"script, style and comment dropped",
         "<!doctype html><style>body{color:red}</style><script>var a = '<p>';</script><!-- a <b>note</b> -->"
         "<p>Service&nbsp;down &amp; out &lt;soon&gt; &#39;really&#x27; &bogus;</p>",
         false, "Service down & out <soon> 'really' &bogus;"},
        {"unclosed tag at the end", "<p>half <a href=", false, "half"},
        {"text starting with a comparison is not markup", "limit < 64 <b> stays", false, "limit < 64 <b> stays"},
        {"JSON error body", "{\"error\": \"not a member\",\n \"code\": 403}", false,
         "{\"error\": \"not a member\", \"code\": 403}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply_text(as_bytes(c.body), c.cut), c.text) << c.name;
    }
}

TEST(ReplyText, LongTextIsCutOnACharacterBoundary) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The leading "a" moves the four-byte characters off multiples of four, so a cut at a round
    // byte offset would split one. The markup piece is 23 bytes long, which makes the last body
    // just under 8 MB.
    const Case cases[] = {
        {"ASCII", repeated("x", 10'000)},
        {"two-byte letters", repeated("é", 10'000)},
        {"four-byte emoji after one ASCII byte", "a" + repeated("😀", 1'000)},
        {"one word per line", repeated("word\n", 5'000)},
        {"8 MB page", repeated("<p>502 Bad Gateway</p>\n", 8 * 1024 * 1024 / 23)},
    };
    for (const auto& c : cases) {
        const std::string text = reply_text(as_bytes(c.text));
        EXPECT_TRUE(is_valid_utf8(as_bytes(text))) << c.name;
        // The body is not marked as cut here, so the ellipsis comes from the length bound alone.
        EXPECT_TRUE(text.ends_with("…")) << c.name;
        // The bound and "…"; one fewer where the cut falls on a blank, which is not kept at the end.
        EXPECT_LE(characters(text), longest_reply_text_chars + 1) << c.name;
        EXPECT_GE(characters(text), longest_reply_text_chars) << c.name;
        EXPECT_FALSE(text.ends_with(" …")) << c.name;
        EXPECT_EQ(text.find('\n'), std::string::npos) << c.name;
    }
    // Exactly at the bound nothing is cut.
    const std::string full(longest_reply_text_chars, 'y');
    EXPECT_EQ(reply_text(as_bytes(full)), full);
}

TEST(StatusError, RefusalKeepsItsBodyForTheLogAndItsReasonOnOneLine) {
    // The text is well below the bound, so the ellipsis at its end comes from the cut flag. The
    // body keeps its tags and line breaks.
    const StatusError error = status_error(502, as_bytes(nginx_502), true, "GET /api/v1/servers");
    EXPECT_STREQ(error.what(), "server returned 502 Bad Gateway: 502 Bad Gateway 502 Bad Gateway nginx/1.22.1…");
    EXPECT_EQ(as_text(error.body()), nginx_502);
    EXPECT_TRUE(error.body_cut());
    EXPECT_EQ(error.status(), 502u);
    EXPECT_EQ(error.request(), "GET /api/v1/servers");
}

}  // namespace
}  // namespace kestrion::api
