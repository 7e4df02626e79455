/*
 * Tests the reading of the voice control file from the bottom up: numbers and white space first,
 * then parse_voice_controls on whole texts, then read_voice_controls on real paths. The first line
 * holds the mute, deafen and transmit flags and is split loosely at white space. Each later line
 * is either a member's key with a volume or a sound trigger, and its spacing is strict. A
 * malformed later line is ignored by itself, while a file that cannot be used as a whole gives the
 * defaults.
 */
#include "audio/voice_controls.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#include <unistd.h>

#include "audio/control_file_grammar.hpp"
#include "audio_fixtures.hpp"
#include "protocol/core/base64.hpp"

namespace kestrion::audio {
namespace {

// Fixed seeds give the same keys on every run. The texts below are built from these keys, so they
// must be defined after them.
const PublicKey alice = test::member(2).public_key();
const PublicKey bob = test::member(3).public_key();
const std::string alice_text = base64url_encode(alice);
const std::string bob_text = base64url_encode(bob);

TEST(ControlFileGrammar, UnsignedNumbers) {
    struct Case {
        const char* text;
        // The bound is inclusive: with 255, "255" is read and "256" is refused.
        std::uint64_t largest;
        std::optional<std::uint64_t> value;
    };
    // A leading plus and leading zeros are accepted, but a minus is refused even for "-0". One
    // past the 64-bit maximum is refused too, where wrapping would give 0.
    const Case cases[] = {
        {"7", 255, 7},
        {"+7", 255, 7},
        {"007", 255, 7},
        {"255", 255, 255},
        {"256", 255, std::nullopt},
        {"18446744073709551615", UINT64_MAX, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, std::nullopt},
        {"-1", 255, std::nullopt},
        {"-0", 255, std::nullopt},
        {"+", 255, std::nullopt},
        {"++1", 255, std::nullopt},
        {"", 255, std::nullopt},
        {" 1", 255, std::nullopt},
        {"1 ", 255, std::nullopt},
        {"0x10", 255, std::nullopt},
        {"1e2", 255, std::nullopt},
        {"١", 255, std::nullopt},  // an Arabic-Indic digit one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_control_unsigned(c.text, c.largest), c.value);
    }
}

TEST(ControlFileGrammar, FloatingPointNumbers) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        std::optional<float> value;  // NaN compares through std::isnan below
    };
    // Size alone never refuses a number: "1e39" is beyond the float range and reads as infinity,
    // "1e-50" becomes 0, and "1e-40" stays a subnormal. A digit is needed on at least one side of
    // the point, so "1." and ".5" pass and "." does not.
    const Case cases[] = {
        {"1", 1.0f}, {"0.5", 0.5f}, {"1.25", 1.25f}, {"+2", 2.0f}, {"-1", -1.0f}, {"1.", 1.0f}, {".5", 0.5f},
        {"2.5e0", 2.5f}, {"25E-1", 2.5f}, {"1e+1", 10.0f}, {"0.1", 0.1f}, {"1e39", inf}, {"-1e39", -inf},
        {"3.4028235e38", 3.4028235e38f}, {"1e-50", 0.0f}, {"0.000000000000000000000000000000000000000000000001", 0.0f},
        {"1000000000000000000000000000000000000000000000000", inf}, {"1e-40", 1e-40f},
        {"inf", inf}, {"+Infinity", inf}, {"-INF", -inf}, {"iNfInItY", inf},
        {"", std::nullopt}, {".", std::nullopt}, {"+", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt},
        {"1e+", std::nullopt}, {"1.5.2", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"0x1p3", std::nullopt}, {"1,5", std::nullopt}, {"infin", std::nullopt}, {"nan(1)", std::nullopt},
        {"nana", std::nullopt}, {"--1", std::nullopt}, {"+-1", std::nullopt}, {"1f", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = parse_control_float(c.text);
        // This must be an ASSERT: if only one side held a value, the comparisons below would
        // dereference an empty optional.
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_EQ(*value, *c.value);
            // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
            EXPECT_EQ(std::signbit(*value), std::signbit(*c.value));
        }
    }
    // NaN is unequal even to itself, so these texts cannot go through the table's EXPECT_EQ.
    for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) {
        SCOPED_TRACE(nan);
        const auto value = parse_control_float(nan);
        ASSERT_TRUE(value);
        EXPECT_TRUE(std::isnan(*value));
    }
    // A negative number too small for a float becomes -0.0 and keeps its sign.
    EXPECT_TRUE(std::signbit(*parse_control_float("-1e-50")));
}

TEST(ControlFileGrammar, WhiteSpaceIsUnicodeWhiteSpace) {
    using Tokens = std::vector<std::string_view>;
    EXPECT_EQ(split_at_white_space("0\t1   1 word"), (Tokens{"0", "1", "1", "word"}));
    // U+00A0 and U+3000 take two and three bytes in UTF-8, so the splitter has to recognise
    // characters, not single bytes.
    EXPECT_EQ(split_at_white_space("  1\u00a00\u30001 "), (Tokens{"1", "0", "1"}));
    // The literal is in two pieces because a hex escape takes every hex digit after it: "\x1f0"
    // would be one escape.
    EXPECT_EQ(split_at_white_space("1\x1f" "0"), (Tokens{"1\x1f" "0"})) << "U+001F is not white space";
    EXPECT_EQ(split_at_white_space("1\u200b0"), (Tokens{"1\u200b0"})) << "zero width space is not white space";
    EXPECT_EQ(split_at_white_space(""), Tokens{});
}

TEST(VoiceControls, FlagLine) {
    struct Case {
        const char* text;
        bool muted, deafened, transmit;
    };
    // A flag is on only when its token is exactly "1", so "true" and "01" both read as off.
    // Transmit is on by default when fewer than two tokens are present, but off when two are
    // present and the third is not. Tokens after the third are ignored, and a short first line is
    // not filled up from the second.
    const Case cases[] = {
        {"", false, false, true},
        {"\n", false, false, true},
        {"1", false, false, true},     // fewer than two tokens: the defaults
        {"1\n0 0 1\n", false, false, true},
        {"1 0", true, false, false},   // no third token: transmit off
        {"0 0 0", false, false, false},
        {"1 1 1", true, true, true},
        {"0\t1   1 extra", false, true, true},
        {"true 01 1", false, false, true},
        {"1 0 1\r\n", true, false, true},
        {"1 0 1\r", true, false, true},  // a lone carriage return stays, and is white space
    };
    for (const Case& c : cases) {
        // PrintToString shows tabs and line ends as escapes, so a failing row can be told from its
        // neighbours.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const VoiceControls controls = parse_voice_controls(c.text);
        EXPECT_EQ(controls.muted, c.muted);
        EXPECT_EQ(controls.deafened, c.deafened);
        EXPECT_EQ(controls.transmit, c.transmit);
    }
}

TEST(VoiceControls, VolumeLines) {
    struct Case {
        std::string line;
        std::optional<float> volume;  // none: the line is ignored
    };
    // A 32-byte key takes 43 symbols without padding, so one more "=" must be refused.
    std::string alice_padded = alice_text + "=";
    // '+' belongs to the standard base64 alphabet; the URL form has '-' in its place.
    std::string other_alphabet = alice_text;
    other_alphabet[5] = '+';
    // 'B' stands for 1, binary 000001, so the two spare low bits are 01 instead of 00.
    std::string spare_bits = alice_text;
    spare_bits.back() = 'B';  // 43 symbols carry 2 spare bits, which must be zero
    // One space ends the key, and everything after it is the number text, so a second space, a tab
    // or a trailing space spoils the line. The number itself is not limited here: negative values
    // and NaN are kept.
    const Case cases[] = {
        {alice_text + " 1", 1.0f},
        {alice_text + " 0.5", 0.5f},
        {alice_text + " 2.5", 2.5f},  // stored as read; the session clamps it
        {alice_text + " -1", -1.0f},
        {alice_text + " nan", std::numeric_limits<float>::quiet_NaN()},
        {alice_text + "  1", std::nullopt},  // the number text would begin with a space
        {alice_text + " 1 ", std::nullopt},
        {alice_text + "\t1", std::nullopt},
        {alice_text, std::nullopt},
        {alice_padded + " 1", std::nullopt},
        {other_alphabet + " 1", std::nullopt},
        {spare_bits + " 1", std::nullopt},
        {alice_text.substr(0, 42) + " 1", std::nullopt},
        {base64url_encode(Bytes(31, 1)) + " 1", std::nullopt},
        {alice_text + " loud", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The first line is read as flags whatever it holds, so the line under test has to come
        // second.
        const VoiceControls controls = parse_voice_controls("0 0 1\n" + c.line + "\n");
        if (!c.volume) {
            EXPECT_TRUE(controls.volumes.empty());
            continue;
        }
        ASSERT_EQ(controls.volumes.size(), 1u);
        EXPECT_EQ(controls.volumes[0].first, alice);
        if (std::isnan(*c.volume)) {
            EXPECT_TRUE(std::isnan(controls.volumes[0].second));
        } else {
            EXPECT_EQ(controls.volumes[0].second, *c.volume);
        }
    }
}

TEST(VoiceControls, VolumesKeepFileOrder) {
    // Alice appears twice and both entries stay, in file order, so the parser neither merges nor
    // replaces. The lines end in CR LF; a carriage return left on "0.5" would make it an
    // unreadable number.
    const VoiceControls controls =
        parse_voice_controls("0 0 1\r\n" + alice_text + " 0.5\r\n" + bob_text + " 1.25\r\n" + alice_text + " 2\r\n");
    ASSERT_EQ(controls.volumes.size(), 3u);
    EXPECT_EQ(controls.volumes[0], std::pair(alice, 0.5f));
    EXPECT_EQ(controls.volumes[1], std::pair(bob, 1.25f));
    EXPECT_EQ(controls.volumes[2], std::pair(alice, 2.0f));
}

TEST(VoiceControls, SoundLines) {
    struct Case {
        std::string lines;
        std::optional<SoundTrigger> sound;
    };
    // The first number may use the full 64 bits, the second stops at 255, and single spaces must
    // separate the parts. The word is matched in lower case only.
    const Case cases[] = {
        {"sound 7 1", SoundTrigger{7, 1}},
        {"sound +7 +1", SoundTrigger{7, 1}},
        {"sound 0 0", SoundTrigger{0, 0}},
        {"sound 18446744073709551615 255", SoundTrigger{UINT64_MAX, 255}},
        {"sound 7 256", std::nullopt},
        {"sound -1 1", std::nullopt},
        {"sound 7", std::nullopt},
        {"sound 7  1", std::nullopt},
        {"sound 7 1 ", std::nullopt},
        {"sound  7 1", std::nullopt},
        {"sound x 1", std::nullopt},
        {"Sound 7 1", std::nullopt},
        {"sound\t7 1", std::nullopt},
        {"sound 1 2\nsound 3 1", SoundTrigger{3, 1}},      // the later valid line counts
        {"sound 1 2\nsound 3 999", SoundTrigger{1, 2}},    // an invalid later line leaves the earlier one
        {"sound 5 3\n" + alice_text + " 1", SoundTrigger{5, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const VoiceControls controls = parse_voice_controls("0 0 1\n" + c.lines + "\n");
        EXPECT_EQ(controls.sound, c.sound);
        // Restricted to single lines, because the last row rightly yields a volume from its second
        // line.
        if (c.lines.starts_with("sound ") && c.lines.find('\n') == std::string::npos) {
            EXPECT_TRUE(controls.volumes.empty()) << "a sound line never yields a volume";
        }
    }
}

TEST(VoiceControls, AWholeFileAsTheDesktopWritesIt) {
    const std::string text = "1 0 1\n" + alice_text + " 1\n" + bob_text + " 0.25\nsound 3 2\n";
    const VoiceControls controls = parse_voice_controls(text);
    EXPECT_TRUE(controls.muted);
    EXPECT_FALSE(controls.deafened);
    EXPECT_TRUE(controls.transmit);
    EXPECT_EQ(controls.volumes.size(), 2u);
    EXPECT_EQ(controls.sound, (SoundTrigger{3, 2}));
    // Carriage returns and a missing end on the last line must not change the volumes.
    EXPECT_EQ(parse_voice_controls(text).volumes, parse_voice_controls("1 0 1\r\n" + alice_text + " 1\r\n" + bob_text +
                                                                       " 0.25\r\nsound 3 2")
                                                      .volumes);
}

class VoiceControlsFile : public ::testing::Test {
protected:
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrion-voice-controls-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto path = folder / name;
        // Binary mode writes the bytes exactly as given. The stream is a temporary, so it is
        // flushed and closed at the end of this statement, and the file is complete before its
        // path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(VoiceControlsFile, DefaultsWhenThereIsNothingUsable) {
    // These are the same values that an empty text parses to.
    auto is_default = [](const VoiceControls& controls) {
        return !controls.muted && !controls.deafened && controls.transmit && controls.volumes.empty() && !controls.sound;
    };
    EXPECT_TRUE(is_default(read_voice_controls(std::nullopt)));
    EXPECT_TRUE(is_default(read_voice_controls(folder / "missing.state")));
    EXPECT_TRUE(is_default(read_voice_controls(folder))) << "a folder cannot be read as the file";
    // A lone 0xE9 before a line end is not valid UTF-8. It spoils the whole file: the flags and
    // the trigger ahead of it must not take effect either.
    EXPECT_TRUE(is_default(read_voice_controls(write("latin1.state", "1 1 0\nsound 1 1 \xe9\n"))));
    EXPECT_TRUE(is_default(read_voice_controls(write("empty.state", ""))));

    // The counterpart to the cases above: all three flags differ from their defaults, so a reader
    // that returned the defaults for every path would fail here.
    const VoiceControls read = read_voice_controls(write("good.state", "1 1 0\n" + alice_text + " 0.5\nsound 2 1\n"));
    EXPECT_TRUE(read.muted && read.deafened && !read.transmit);
    EXPECT_EQ(read.sound, (SoundTrigger{2, 1}));
    ASSERT_EQ(read.volumes.size(), 1u);
}

}  // namespace
}  // namespace kestrion::audio
