// The Windows layer's key and mouse numbers, the Linux layer's key symbols and buttons, and the
// 12-byte pad report's changes.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform_input/pad_report.hpp"
#include "platform_input/windows_input_table.hpp"
#include "platform_input/x11_input_map.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::platform_input {
namespace {

using remote_input::Key;
using remote_input::KeyKind;

TEST(WindowsInputTable, VirtualKeyCodes) {
    struct Case {
        Key key;
        std::optional<std::uint16_t> code;
    };
    // Letters count up from 65, digits from 48 and function keys from 111, so digit 7 gives 48 + 7
    // = 55 and function key 12 gives 111 + 12 = 123. The first number past a range, and function
    // key 0, give no code instead of running into a neighbouring key's code.
    const Case cases[] = {
        {Key::letter(0), 65},   {Key::letter(25), 90},   {Key::letter(26), std::nullopt},
        {Key::digit(7), 55},    {Key::digit(10), std::nullopt},
        {Key::function(1), 112}, {Key::function(12), 123}, {Key::function(13), std::nullopt},
        {Key::function(0), std::nullopt},
        {Key::named(KeyKind::Up), 38}, {Key::named(KeyKind::Down), 40}, {Key::named(KeyKind::Left), 37},
        {Key::named(KeyKind::Right), 39}, {Key::named(KeyKind::Space), 32}, {Key::named(KeyKind::Enter), 13},
        {Key::named(KeyKind::Escape), 27}, {Key::named(KeyKind::Tab), 9}, {Key::named(KeyKind::Alt), 18},
        {Key::named(KeyKind::Ctrl), 17}, {Key::named(KeyKind::Shift), 16}, {Key::named(KeyKind::Super), 91},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows::virtual_key_code(c.key), c.code) << int(c.key.kind) << " " << int(c.key.parameter);
    }
    EXPECT_EQ(windows::key_flags(true), 0u);
    // A press has no flag bits; only the release sets one.
    EXPECT_EQ(windows::key_flags(false), 2u);
}

// A button owns two neighbouring bits, press first and release next. Press is 2 shifted left by
// twice the button number: button 1 gives 2 << 2 = 0x0008, and its release is 0x0010. Button 3 has
// no flags.
TEST(WindowsInputTable, MouseButtonFlags) {
    EXPECT_EQ(windows::mouse_button_flags(0, true), 0x0002u);
    EXPECT_EQ(windows::mouse_button_flags(0, false), 0x0004u);
    EXPECT_EQ(windows::mouse_button_flags(1, true), 0x0008u);
    EXPECT_EQ(windows::mouse_button_flags(1, false), 0x0010u);
    EXPECT_EQ(windows::mouse_button_flags(2, true), 0x0020u);
    EXPECT_EQ(windows::mouse_button_flags(2, false), 0x0040u);
    EXPECT_EQ(windows::mouse_button_flags(3, true), std::nullopt);
}

TEST(X11InputMap, KeySymbolsAndButtons) {
    EXPECT_EQ(x11::key_symbol(Key::letter(0)), XK_a);
    EXPECT_EQ(x11::key_symbol(Key::digit(9)), XK_9);
    // This table reaches function key 24, while the Windows one above stops at 12.
    EXPECT_EQ(x11::key_symbol(Key::function(24)), XK_F24);
    EXPECT_EQ(x11::key_symbol(Key::function(25)), std::nullopt);
    EXPECT_EQ(x11::key_symbol(Key::named(KeyKind::Enter)), XK_Return);
    EXPECT_EQ(x11::key_symbol(Key::named(KeyKind::Super)), XK_Super_L);
    EXPECT_EQ(x11::pointer_button(0), 1u);
    // X11 counts the middle button as 2 and the right one as 3, so events' right (1) and middle
    // (2) swap places rather than just moving up by one.
    EXPECT_EQ(x11::pointer_button(1), 3u);
    EXPECT_EQ(x11::pointer_button(2), 2u);
    EXPECT_EQ(x11::pointer_button(3), std::nullopt);
}

TEST(PadReport, LayoutIsTwelveBytesInOrder) {
    // Two-byte fields lie low byte first, so 0x1234 becomes 34 12 and -2 becomes fe ff. Distinct
    // values in the seven fields make a swapped or padded field visible.
    XusbReport report{0x1234, 0x56, 0x78, 1, -2, 3, -4};
    std::uint8_t bytes[12];
    std::memcpy(bytes, &report, sizeof bytes);
    const std::uint8_t expected[12] = {0x34, 0x12, 0x56, 0x78, 0x01, 0x00, 0xfe, 0xff, 0x03, 0x00, 0xfc, 0xff};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
}

TEST(PadReport, AxesTriggersAndDpad) {
    struct Case {
        std::uint8_t axis;
        std::int16_t value;
        XusbReport expected;
    };
    // Sticks pass through unchanged. Triggers squeeze the signed range into 0 to 255: the midpoint
    // 0 is 32768 * 255 / 65535 = 127.5, cut down to 127. The D-pad axes become button bits only
    // beyond 8192 in either direction, so 8192 itself still counts as centred.
    const Case cases[] = {
        {0, -5, {.thumb_lx = -5}},        {1, 7, {.thumb_ly = 7}},
        {2, 32767, {.thumb_rx = 32767}},  {3, -32768, {.thumb_ry = -32768}},
        {4, -32768, {.left_trigger = 0}}, {4, 0, {.left_trigger = 127}},
        {4, 32767, {.left_trigger = 255}}, {5, 0, {.right_trigger = 127}},
        {6, -8193, {.buttons = 0x0004}},  {6, 8193, {.buttons = 0x0008}},
        {6, -8192, {}},                   {6, 8192, {}},
        {7, 8193, {.buttons = 0x0001}},   {7, -8193, {.buttons = 0x0002}},
        {7, 8192, {}},
    };
    for (const auto& c : cases) {
        // Starts from a blank report, so comparing the whole struct also catches a change to a
        // field the axis does not own.
        XusbReport report;
        apply_to_report(report, remote_input::action::PadAxis{0, c.axis, c.value});
        EXPECT_EQ(report, c.expected) << int(c.axis) << " " << c.value;
    }
}

TEST(PadReport, DpadAxisClearsOnlyItsOwnPair) {
    XusbReport report;
    apply_to_report(report, remote_input::action::PadAxis{0, 6, -9000});
    apply_to_report(report, remote_input::action::PadAxis{0, 7, 9000});
    // Left is 0x0004 and up is 0x0001, together 0x0005. Centring axis 6 must drop its own bit and
    // leave the one axis 7 set, or diagonals would break when one axis returns.
    EXPECT_EQ(report.buttons, 0x0005);
    apply_to_report(report, remote_input::action::PadAxis{0, 6, 0});
    EXPECT_EQ(report.buttons, 0x0001);
}

TEST(PadReport, ButtonsSetClearAndRefuse) {
    // Indexed by button number; the bits follow no shift pattern, so a table is needed. Buttons 10
    // to 13 use the same four bits as the D-pad axes.
    const std::uint16_t bits[] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100, 0x0200, 0x0020, 0x0010,
                                  0x0040, 0x0080, 0x0001, 0x0002, 0x0004, 0x0008, 0x0400};
    for (std::uint8_t button = 0; button <= 14; ++button) {
        XusbReport report;
        apply_to_report(report, remote_input::action::PadButton{0, button, true});
        EXPECT_EQ(report.buttons, bits[button]) << int(button);
        apply_to_report(report, remote_input::action::PadButton{0, button, false});
        EXPECT_EQ(report.buttons, 0) << int(button);
    }
    XusbReport report;
    try {
        // 15 is the first number past the table above.
        apply_to_report(report, remote_input::action::PadButton{0, 15, true});
        FAIL();
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Xbox controllers support buttons 0 through 14");
    }
    // Axes end at 7, so 8 is the first one refused.
    EXPECT_THROW(apply_to_report(report, remote_input::action::PadAxis{0, 8, 0}), Error);
    // Every field starts non-zero, so a reset that forgot one would be seen.
    report = {0xffff, 1, 2, 3, 4, 5, 6};
    apply_to_report(report, remote_input::action::PadReset{0});
    EXPECT_EQ(report, XusbReport{});
}

}  // namespace
}  // namespace kestrion::platform_input
