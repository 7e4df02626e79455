/*
 * Checks, without drawing a window, the plain functions that decide what a message, its attachment
 * and the composer show: link splitting, time labels, attachment lines, the length limit and
 * picture sizes. Each gets its input as arguments, the current time included, so nothing here
 * depends on a clock, a server or an earlier test. Most tests walk a table of cases with EXPECT,
 * so one wrong row does not hide the rows after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/views/attachment_line.hpp"
#include "gui/views/composer_rules.hpp"
#include "gui/text/linked_text.hpp"
#include "gui/views/message_time.hpp"

namespace kestrion::gui {
namespace {

// "L:" marks a link piece, "P:" a plain one.
std::vector<std::string> described(std::string_view text) {
    // Flattens each piece to one string, so a case compares the link flag, the text and the order
    // at once, and a failure prints readably.
    std::vector<std::string> out;
    for (const auto& piece : linked_text(text)) out.push_back((piece.link ? "L:" : "P:") + std::string(piece.text));
    return out;
}

TEST(LinkedText, PiecesAndLinks) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"", {}},
        {"hello world", {"P:hello ", "P:world"}},
        {"see https://example.org/a).", {"P:see ", "L:https://example.org/a", "P:)."}},
        {"http:// next", {"L:http://", "P: ", "P:next"}},
        {"(https://x.org) ok", {"P:(https://x.org) ", "P:ok"}},
        {"HTTPS://x.org Http://y ftp://z", {"P:HTTPS://x.org ", "P:Http://y ", "P:ftp://z"}},
        {"a  b", {"P:a ", "P: ", "P:b"}},
        {"go http://a.b/c?d=1,\nnow", {"P:go ", "L:http://a.b/c?d=1", "P:,", "P:\n", "P:now"}},
        {"https://a.b!?;:]}", {"L:https://a.b", "P:!?;:]}"}},
        {"https://",  {"L:https://"}},
        // The white space after a link follows it as it is: a line end still ends the line.
        {"https://a.b\nnext", {"L:https://a.b", "P:\n", "P:next"}},
        {"https://a.b).\u2028x", {"L:https://a.b", "P:).", "P:\u2028", "P:x"}},
        {"https://a.b\tx", {"L:https://a.b", "P:\t", "P:x"}},
        {"x\u3000https://a.b", {"P:x\u3000", "L:https://a.b"}},
        {"%s %n ##id", {"P:%s ", "P:%n ", "P:##id"}},
    };
    for (const auto& c : cases) EXPECT_EQ(described(c.text), c.pieces) << c.text;
}

constexpr std::int64_t day = 86400;
// Noon leaves twelve hours to either side, so the cases below reach both midnights of the day by
// adding or taking away hours.
constexpr std::int64_t noon_2026_12_15 = 1797336000;   // 2026-12-15 12:00:00 UTC

// The calendar day in UTC decides, not the time elapsed: 11 h 59 min ahead is still today, 12 h
// ahead already shows its date. Seconds are dropped downwards, also before 1970, so -1 reads 23:59
// of the day before.
TEST(MessageTime, TodayShowsTheTimeOnly) {
    struct Case {
        std::int64_t sent;
        std::int64_t now;
        const char* label;
    };
    const Case cases[] = {
        {noon_2026_12_15, noon_2026_12_15, "12:00"},
        {noon_2026_12_15 - 12 * 3600, noon_2026_12_15, "00:00"},              // today's first second
        {noon_2026_12_15 - 12 * 3600 - 60, noon_2026_12_15, "2026-12-14 23:59"},  // yesterday 23:59
        {noon_2026_12_15 + 11 * 3600 + 59 * 60, noon_2026_12_15, "23:59"},
        {noon_2026_12_15 + 12 * 3600, noon_2026_12_15, "2026-12-16 00:00"},   // tomorrow (clock skew)
        {noon_2026_12_15 - 365 * day, noon_2026_12_15, "2025-12-15 12:00"},   // same day of another year
        {0, noon_2026_12_15, "1970-01-01 00:00"},
        {-1, noon_2026_12_15, "1969-12-31 23:59"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_time_label(c.sent, c.now), c.label) << c.sent;
}

// The extreme values lie some 292 billion years away; they give no text at all instead of a wrong
// date.
TEST(MessageTime, TooltipAndUnrepresentableTimes) {
    EXPECT_EQ(message_time_tooltip(noon_2026_12_15 + 5), "2026-12-15 12:00:05 UTC");
    EXPECT_EQ(message_time_label(INT64_MAX, noon_2026_12_15), std::nullopt);
    EXPECT_EQ(message_time_tooltip(INT64_MIN), std::nullopt);
}

TEST(AttachmentLine, FirstCaseThatApplies) {
    struct Case {
        std::uint64_t size;
        const char* type;
        bool expired, failed, loaded;
        // Expected result, unlike the three flags above it, which are inputs.
        bool loading;
        const char* text;
        Rgb colour;
    };
    // Expired wins over failed, and failed over loading; the first of these rows sets every flag
    // to show it. Loading needs a type starting with "image/" in lower case and a picture neither
    // failed nor loaded. Sizes round up to whole KiB: 1025 bytes give 2, and 0 stays 0.
    const Case cases[] = {
        {0, "text/plain", false, false, false, false, "◇  f · 0 KiB", colour::muted_text},
        {1, "text/plain", false, false, false, false, "◇  f · 1 KiB", colour::muted_text},
        {1024, "text/plain", false, false, false, false, "◇  f · 1 KiB", colour::muted_text},
        {1025, "text/plain", false, false, false, false, "◇  f · 2 KiB", colour::muted_text},
        {33554432, "application/zip", false, false, false, false, "◇  f · 32768 KiB", colour::muted_text},
        {10, "image/png", true, true, true, false, "◇  f · expired", colour::muted_text},
        {10, "image/png", false, true, false, false, "◇  f · unavailable", colour::warning},
        {10, "image/png", false, false, false, true, "Loading image…", colour::muted_text},
        {2048, "image/png", false, false, true, false, "◇  f · 2 KiB", colour::muted_text},
        {10, "Image/png", false, false, false, false, "◇  f · 1 KiB", colour::muted_text},
        {10, "image", false, false, false, false, "◇  f · 1 KiB", colour::muted_text},
    };
    for (const auto& c : cases) {
        protocol::Attachment attachment;
        attachment.filename = "f";
        attachment.size = c.size;
        attachment.content_type = c.type;
        attachment.expired = c.expired;
        const auto line = attachment_line(attachment, c.failed, c.loaded);
        EXPECT_EQ(line.loading, c.loading) << c.text;
        // For a loading row the text only labels a failure; the line's own text is not compared.
        if (!c.loading) {
            EXPECT_EQ(line.text, c.text);
        }
        EXPECT_EQ(line.colour, c.colour) << c.text;
    }
}

TEST(ComposerRules, LimitAfterTrimming) {
    struct Case {
        std::string draft;
        std::size_t length;
        bool allowed;
        Rgb colour;
    };
    // The limit of 8192 is inclusive and counts bytes after trimming: 4096 + 2 for "é" + 4095
    // makes 8193. An empty draft cannot be sent either, but its counter keeps the muted colour.
    const Case cases[] = {
        {"", 0, false, colour::muted_text},
        {"    ", 0, false, colour::muted_text},
        {"\n\n hi \n\n", 2, true, colour::muted_text},
        {std::string(8192, 'x'), 8192, true, colour::muted_text},
        {"  " + std::string(8192, 'x') + "\n", 8192, true, colour::muted_text},
        {std::string(8193, 'x'), 8193, false, colour::warning},
        {std::string(4096, 'x') + "é" + std::string(4095, 'x'), 8193, false, colour::warning},   // bytes, not characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmed_length(c.draft), c.length);
        EXPECT_EQ(send_allowed(trimmed_length(c.draft)), c.allowed) << c.length;
        EXPECT_EQ(byte_counter_colour(trimmed_length(c.draft)), c.colour) << c.length;
    }
    EXPECT_EQ(byte_counter_text(8193), "8193 / 8192 bytes");
}

}  // namespace
}  // namespace kestrion::gui

namespace kestrion::gui {
namespace {

TEST(PictureSize, FitsTheBoxWithoutEnlarging) {
    struct Case {
        std::size_t width, height;
        float available;
        float drawn_width, drawn_height;
    };
    // One scale serves both sides: the smallest of 1, 560 / width, available / width and 360 /
    // height. For 2000x1000 with 700 available that is 0.28, giving 560x280; with 300 available it
    // is 0.15, giving 300x150. No room at all still yields a size, 0x0.
    const Case cases[] = {
        {2000, 1000, 700, 560, 280}, {100, 50, 700, 100, 50}, {1000, 1000, 700, 360, 360},
        {2000, 1000, 300, 300, 150}, {1, 10000, 700, 0.036f, 360}, {800, 200, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto size = picture_draw_size(c.width, c.height, c.available);
        // ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(size);
        EXPECT_FLOAT_EQ(size->width, c.drawn_width) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(size->height, c.drawn_height) << c.width << "x" << c.height;
    }
    // A picture with a side of zero pixels has no proportions to keep, so there is no size.
    EXPECT_FALSE(picture_draw_size(0, 100, 700));
    EXPECT_FALSE(picture_draw_size(100, 0, 700));
}

}  // namespace
}  // namespace kestrion::gui
