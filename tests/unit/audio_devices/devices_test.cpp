/*
 * Exercises device choice, sample conversion and the voice streams against a host scripted in
 * memory, so no sound hardware takes part. Choice and conversion functions are called directly
 * with literal values. For the streams, a test describes a device in the host, starts capture or
 * playback on it, then calls the callback the host recorded, acting as the sound system itself.
 * Captured blocks come back through try_frame as mono frames of 960 samples, and enqueued frames
 * come out in the buffer given to the playback callback. The host has to be scripted before a
 * stream starts and has to outlive it.
 */
#include "audio/devices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "protocol/core/error.hpp"
#include "scripted_host.hpp"

namespace kestrion::audio {
namespace {

using test::ScriptedDevice;
using test::ScriptedHost;

// The fields are channel count, lowest rate, highest rate and sample format. Both ends belong to
// the range, so 48'000 to 48'000 still offers 48 kHz, the rate a range must contain to be chosen.
constexpr ConfigRange stereo_f32{2, 8'000, 96'000, SampleFormat::f32};
constexpr ConfigRange mono_i16{1, 48'000, 48'000, SampleFormat::i16};
constexpr ConfigRange mono_u16{1, 44'100, 48'000, SampleFormat::u16};
constexpr ConfigRange mono_f32{1, 48'000, 192'000, SampleFormat::f32};
constexpr ConfigRange mono_i32{1, 48'000, 48'000, SampleFormat::i32};
constexpr ConfigRange mono_f32_44k{1, 44'100, 44'100, SampleFormat::f32};
constexpr ConfigRange six_f32{6, 48'000, 48'000, SampleFormat::f32};

TEST(AudioDevices, RangeChoice) {
    struct Case {
        const char* what;
        std::vector<ConfigRange> ranges;
        std::optional<ConfigRange> chosen;
    };
    // The cases pin the ranking key by key: ranges without 48 kHz drop out, then fewer channels
    // win, then the format in the order f32, i16, u16, anything else, and last the position in the
    // list. Channels outrank format, which is why mono i16 beats stereo float.
    const Case cases[] = {
        {"mono 16-bit beats stereo float", {stereo_f32, mono_i16}, mono_i16},
        {"float beats i16 at equal channels", {mono_i16, mono_f32}, mono_f32},
        {"i16 beats u16", {mono_u16, mono_i16}, mono_i16},
        {"u16 beats other formats", {mono_i32, mono_u16}, mono_u16},
        {"first of equal keys wins", {mono_i16, ConfigRange{1, 8'000, 48'000, SampleFormat::i16}}, mono_i16},
        {"stereo beats six channels", {six_f32, stereo_f32}, stereo_f32},
        {"44.1 kHz only", {mono_f32_44k}, std::nullopt},
        {"range just below", {ConfigRange{1, 8'000, 47'999, SampleFormat::f32}}, std::nullopt},
        {"range just above", {ConfigRange{1, 48'001, 96'000, SampleFormat::f32}}, std::nullopt},
        {"nothing offered", {}, std::nullopt},
        {"other format still chosen", {mono_i32}, mono_i32},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_config_range(c.ranges), c.chosen) << c.what;
}

TEST(AudioDevices, SampleConversions) {
    struct In16 {
        std::int16_t sample;
        float value;
    };
    // The divisor is 32768, so -32768 maps to exactly -1 while 32767 stays just below 1. Exact
    // comparison works because a 16-bit integer divided by a power of two has an exact float
    // value.
    for (const In16 c : {In16{-32768, -1.0F}, In16{0, 0.0F}, In16{16384, 0.5F}, In16{32767, 32767.0F / 32768.0F}}) {
        EXPECT_EQ(i16_to_float(c.sample), c.value) << c.sample;
    }
    struct InU16 {
        std::uint16_t sample;
        float value;
    };
    // Unsigned samples are centred on 32768: 49152 / 32768 - 1 = 0.5, and 0 gives -1.
    for (const InU16 c : {InU16{0, -1.0F}, InU16{32768, 0.0F}, InU16{49152, 0.5F}, InU16{65535, 65535.0F / 32768.0F - 1}}) {
        EXPECT_EQ(u16_to_float(c.sample), c.value) << c.sample;
    }
    struct Out {
        float value;
        std::int16_t i16;
        std::uint16_t u16;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Fractions are cut off, not rounded: 0.5 * 32767 = 16383.5 becomes 16383. Values beyond full
    // scale saturate at the integer limits, so -2 gives -32768 although -1 gives -32767. Unsigned
    // silence is 32767, and NaN becomes silence in both formats.
    const Out outs[] = {
        {0.0F, 0, 32767},      {1.0F, 32767, 65535},   {-1.0F, -32767, 0},    {2.0F, 32767, 65535},
        {-2.0F, -32768, 0},    {0.5F, 16383, 49151},   {-0.5F, -16383, 16383}, {1e-5F, 0, 32767},
        {-1e-5F, 0, 32767},    {nan, 0, 32767},
    };
    for (const Out c : outs) {
        EXPECT_EQ(float_to_i16(c.value), c.i16) << c.value;
        EXPECT_EQ(float_to_u16(c.value), c.u16) << c.value;
    }
}

TEST(AudioDevices, ListsAndSelection) {
    ScriptedHost host;
    // A device's position here is its index. The list holds a nameless device, a duplicate
    // "Alpha", a name differing only in case and a device with no direction; the results below are
    // sorted, leave out the nameless one and keep one "Alpha", while "alpha" stays a separate
    // name.
    host.devices = {
        {"zeta", true, false, {}},   {"Alpha", true, true, {}}, {std::nullopt, true, true, {}},
        {"alpha", false, true, {}},  {"Alpha", true, true, {}}, {"beta", false, false, {}},
    };
    const AudioDevices found = devices(host);
    EXPECT_EQ(found.inputs, (std::vector<std::string>{"Alpha", "zeta"}));
    EXPECT_EQ(found.outputs, (std::vector<std::string>{"Alpha", "alpha"}));

    // The default entry exists even when the list is empty, but its spelling must match exactly,
    // as for device names.
    EXPECT_TRUE(selection_exists("System default", {}));
    EXPECT_TRUE(selection_exists("alpha", found.outputs));
    EXPECT_FALSE(selection_exists("ALPHA", found.outputs));
    EXPECT_FALSE(selection_exists("system default", {}));

    // Two devices are called "Alpha", at 1 and 4, and the first match is taken. The lookup for
    // "alpha" passes over index 1 because case counts.
    EXPECT_EQ(find_device(host, "Alpha", StreamDirection::capture), 1U);
    EXPECT_EQ(find_device(host, "alpha", StreamDirection::playback), 3U);

    host.list_failure = "device list broke";
    EXPECT_THROW(devices(host), Error);
}

TEST(AudioDevices, ChoiceFailures) {
    struct Case {
        const char* name;
        StreamDirection direction;
        const char* message;
    };
    ScriptedHost host;
    host.devices = {{"mic", true, false, {mono_f32}}, {"speaker", false, true, {mono_f32}}};
    // Both default slots of the host are still empty, so the first two cases fail. "speaker" and
    // "mic" do exist, but a device lacking the wanted direction is reported as if it were gone.
    const Case cases[] = {
        {"System default", StreamDirection::capture, "no default microphone"},
        {"System default", StreamDirection::playback, "no default speaker"},
        {"speaker", StreamDirection::capture, "microphone is no longer available: speaker"},
        {"Mic", StreamDirection::capture, "microphone is no longer available: Mic"},
        {"mic", StreamDirection::playback, "speaker is no longer available: mic"},
    };
    for (const Case& c : cases) {
        try {
            find_device(host, c.name, c.direction);
            // Reached only if nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.message;
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // Index 0 is a valid default, so it must not be mistaken for having none.
    host.default_capture = 0;
    EXPECT_EQ(find_device(host, "System default", StreamDirection::capture), 0U);
}

// Returns the error text of a start, or an empty string if it succeeded. The started stream is
// discarded at once. The deleter does nothing because the caller owns the host, usually on its
// stack.
std::string start_error(ScriptedHost& host, bool capture) {
    auto shared = std::shared_ptr<ScriptedHost>(&host, [](ScriptedHost*) {});
    try {
        if (capture) {
            VoiceCapture::start(shared, "dev");
        } else {
            VoicePlayback::start(shared, "dev");
        }
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

TEST(AudioDevices, StartFailures) {
    struct Case {
        std::vector<ConfigRange> ranges;
        std::optional<std::string> start_failure;
        const char* capture_message;
        const char* playback_message;
    };
    // The i32 and f64 cases pass the range choice, which accepts other formats, and are refused
    // only afterwards with a message naming the direction. A failure from the host itself reaches
    // the caller with its text unchanged.
    const Case cases[] = {
        {{mono_f32_44k}, std::nullopt, "audio device does not support 48 kHz PCM",
         "audio device does not support 48 kHz PCM"},
        {{mono_i32}, std::nullopt, "unsupported microphone sample format i32", "unsupported speaker sample format i32"},
        {{ConfigRange{2, 48'000, 48'000, SampleFormat::f64}}, std::nullopt, "unsupported microphone sample format f64",
         "unsupported speaker sample format f64"},
        {{mono_f32}, "host refused", "host refused", "host refused"},
        {{mono_f32}, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        host.devices = {{"dev", true, true, c.ranges}};
        host.start_failure = c.start_failure;
        EXPECT_EQ(start_error(host, true), c.capture_message);
        EXPECT_EQ(start_error(host, false), c.playback_message);
    }
}

// The stream is declared after the host so that it is destroyed first: closing it writes to the
// host, and the shared pointer made in open keeps nothing alive.
struct CaptureFixture : ::testing::Test {
    ScriptedHost host;
    std::optional<VoiceCapture> capture;

    void open(ConfigRange range) {
        host.devices = {{"dev", true, false, {range}}};
        capture = VoiceCapture::start(std::shared_ptr<ScriptedHost>(&host, [](ScriptedHost*) {}), "dev");
    }
};

TEST_F(CaptureFixture, StereoI16BlockBecomesOneMonoFrame) {
    open(ConfigRange{2, 48'000, 48'000, SampleFormat::i16});
    EXPECT_EQ(host.opened_config, (StreamConfig{2, 48'000, SampleFormat::i16}));
    // 1921 samples are 960 stereo pairs and one stray sample, which must not produce a second
    // frame. Each pair averages (-1 + 0.5) / 2 = -0.25.
    std::vector<std::int16_t> block(1921);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>(i % 2 == 0 ? -32768 : 16384);
    host.capture_callback(std::span<const std::int16_t>(block));
    const auto frame = capture->try_frame();
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->size(), 960U);
    for (const float sample : *frame) EXPECT_EQ(sample, -0.25F);
    EXPECT_FALSE(capture->try_frame().has_value());
}

TEST_F(CaptureFixture, PendingSamplesCarryOverBlocks) {
    open(mono_f32);
    // 700 samples are too few for a frame of 960; the second block makes 1400, enough for one
    // frame with a remainder that has to survive until the next call.
    const std::vector<float> block(700, 0.25F);
    host.capture_callback(std::span<const float>(block));
    EXPECT_FALSE(capture->try_frame().has_value());
    host.capture_callback(std::span<const float>(block));
    ASSERT_TRUE(capture->try_frame().has_value());
    host.capture_callback(std::span<const float>(block.data(), 520));
    ASSERT_TRUE(capture->try_frame().has_value());  // 440 left over + 520
}

TEST_F(CaptureFixture, MeanIsClampedAndU16Converted) {
    open(ConfigRange{2, 48'000, 48'000, SampleFormat::u16});
    // Both channels carry the highest value, so their mean equals the converted sample, 32767 /
    // 32768.
    std::vector<std::uint16_t> block(1920, 65535);
    host.capture_callback(std::span<const std::uint16_t>(block));
    const auto frame = capture->try_frame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->front(), 65535.0F / 32768.0F - 1);
    std::vector<float> loud(1920, 3.0F);
    host.capture_callback(std::span<const float>(loud));
    // The scripted stream delivers whatever type it is given; the mean is clamped to 1.
    EXPECT_EQ(capture->try_frame()->front(), 1.0F);
}

TEST_F(CaptureFixture, FullQueueDropsNewestAndKeepsRunning) {
    open(mono_f32);
    // Nothing is read while twelve frames arrive. The queue holds eight, so frames 0 to 7 stay and
    // 8 to 11 are lost. Sixteenths are exact in float, which lets each value identify its frame.
    for (int frame = 0; frame < 12; ++frame) {
        const std::vector<float> block(960, static_cast<float>(frame) / 16);
        host.capture_callback(std::span<const float>(block));
    }
    for (int frame = 0; frame < 8; ++frame) EXPECT_EQ(capture->try_frame()->front(), static_cast<float>(frame) / 16);
    EXPECT_FALSE(capture->try_frame().has_value());
    const std::vector<float> block(960, 0.75F);
    host.capture_callback(std::span<const float>(block));
    EXPECT_EQ(capture->try_frame()->front(), 0.75F);
}

// As in the capture fixture, the member order makes the stream close before the host is destroyed.
struct PlaybackFixture : ::testing::Test {
    ScriptedHost host;
    std::optional<VoicePlayback> playback;

    void open(ConfigRange range) {
        host.devices = {{"dev", false, true, {range}}};
        playback = VoicePlayback::start(std::shared_ptr<ScriptedHost>(&host, [](ScriptedHost*) {}), "dev");
    }
};

TEST_F(PlaybackFixture, ShortFrameDroppedAndEmptyQueuePlaysSilence) {
    open(mono_f32);
    // One sample short of 960, the frame is discarded whole, not padded. The buffer starts at 9 so
    // that zeros prove the callback wrote to it.
    playback->enqueue(AudioFrame(959, 0.5F));
    std::vector<float> out(480, 9.0F);
    host.playback_callback(std::span<float>(out));
    for (const float sample : out) EXPECT_EQ(sample, 0.0F);
}

TEST_F(PlaybackFixture, U16StereoSpreadsEachSampleAndPadsWithSilence) {
    open(ConfigRange{2, 48'000, 48'000, SampleFormat::u16});
    AudioFrame frame(960, 0.0F);
    frame[0] = 1.0F;
    frame[1] = -1.0F;
    playback->enqueue(std::move(frame));
    // The 960 samples fill 1920 values; the remaining five must be written as unsigned silence,
    // 32767. The vector starts at 0, so a skipped last value would show.
    std::vector<std::uint16_t> out(1925);  // the last step holds one channel only
    host.playback_callback(std::span<std::uint16_t>(out));
    EXPECT_EQ(out[0], 65535);
    EXPECT_EQ(out[1], 65535);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 32767);
    EXPECT_EQ(out[1924], 32767);
}

TEST_F(PlaybackFixture, SamplesQueueAcrossCallbacksAndFullQueueDrops) {
    open(ConfigRange{1, 48'000, 48'000, SampleFormat::i16});
    // Ten frames meet a queue of eight. The single callback below drains them in order: index 960
    // * 7 begins the eighth frame, with value 8/16, and silence follows from 960 * 8.
    for (int frame = 0; frame < 10; ++frame) playback->enqueue(AudioFrame(960, static_cast<float>(frame + 1) / 16));
    std::vector<std::int16_t> out(960 * 10);
    host.playback_callback(std::span<std::int16_t>(out));
    EXPECT_EQ(out[0], float_to_i16(1.0F / 16));
    EXPECT_EQ(out[960 * 7], float_to_i16(8.0F / 16));
    EXPECT_EQ(out[960 * 8], 0);  // frames 9 and 10 found the queue full
}

TEST(AudioDevices, DroppingStreamsCloses) {
    ScriptedHost host;
    host.devices = {{"dev", true, true, {mono_f32}}};
    auto shared = std::shared_ptr<ScriptedHost>(&host, [](ScriptedHost*) {});
    {
        auto capture = VoiceCapture::start(shared, "dev");
        auto playback = VoicePlayback::start(shared, "dev");
    }
    EXPECT_EQ(host.streams_closed, 2);
}

}  // namespace
}  // namespace kestrion::audio
