// Building the Desktop: the tray and its menu callback, the settings files, the audio devices (listed off
// the UI thread) and the loopback variable.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "desktop_fixture.hpp"
#include "gui/desktop/audio_device_listing.hpp"
#include "gui/desktop/settings_files.hpp"

namespace kestrion::gui::test {
namespace {

using Construction = DesktopTest;

// Builds Desktop objects from the services of a FakeWorld and checks what they take from them: the
// tray with its callback, saved settings, an environment variable and the audio device lists.
// Whatever the constructor reads has to be in place before it runs, so the tests prepare files,
// variables and failures first and build a further Desktop when they need one. Device listing is a
// separate path: it is started by a frame or a refresh, runs off the test's thread, and its result
// reaches the desktop when it is collected. The listing tests hold the fake device call back with
// a promise or count its calls, which makes that order visible.
TEST_F(Construction, StartsWithTheInitialValues) {
    EXPECT_EQ(desktop->screen, Screen::Home());
    EXPECT_EQ(desktop->pending_jobs, 0u) << "the constructor starts no job; create does";
    EXPECT_EQ(desktop->input_devices, std::vector<std::string>{"Microphone A"});
    EXPECT_EQ(desktop->output_devices, std::vector<std::string>{"Speaker A"});
    EXPECT_FALSE(desktop->audio_error);
    EXPECT_EQ(desktop->voice_settings, VoiceSettings{});
    // Compared with the fake clock, which stands still unless a test advances it, so exact
    // equality is possible.
    EXPECT_EQ(desktop->last_sync, world.clock->now());
    EXPECT_EQ(desktop->new_channel_kind, "text");
    EXPECT_TRUE(desktop->request_permissions.keyboard);
    EXPECT_FALSE(desktop->request_permissions.mouse);
    EXPECT_FALSE(desktop->quit_requested->load());
}

TEST_F(Construction, TheTrayGetsItsMenuTooltipAndIcon) {
    EXPECT_EQ(world.tray_host->menu_labels, (std::vector<std::string>{"Open Kestrion", "Quit"}));
    EXPECT_EQ(world.tray_host->tooltip, "Kestrion Messenger");
    ASSERT_TRUE(desktop->tray);
    // The ids follow the order of the menu labels above, so item-0 is Open and item-1 is Quit. The
    // callback test below chooses by these ids.
    EXPECT_EQ(desktop->tray_open_id, "item-0");
    EXPECT_EQ(desktop->tray_quit_id, "item-1");
}

TEST_F(Construction, WithoutATrayAllThreeFieldsStayAbsent) {
    struct Case {
        const char* name;
        bool with_tray;
        bool fail_menu;
        bool fail_tray;
    };
    const Case cases[] = {
        {"no tray host", false, false, false},
        {"the menu fails", true, true, false},
        {"the icon fails", true, false, true},
    };
    for (const auto& entry : cases) {
        // Each row gets a world of its own, so its failure flags do not reach the fixture's
        // desktop or the next row.
        kestrion::testing::FakeWorld other;
        other.with_tray = entry.with_tray;
        other.tray_host->fail_menu = entry.fail_menu;
        other.tray_host->fail_tray = entry.fail_tray;
        Desktop without(silent.url(), SigningKey::generate(), other.services());
        // A tray that fails halfway must not leave ids behind: in the last row the menu is not
        // told to fail, yet its two ids have to be absent as well.
        EXPECT_FALSE(without.tray) << entry.name;
        EXPECT_FALSE(without.tray_open_id) << entry.name;
        EXPECT_FALSE(without.tray_quit_id) << entry.name;
    }
}

TEST_F(Construction, TheTrayCallbackActsOnTheWindowAndForwardsEveryEvent) {
    world.tray_host->choose("item-0");
    EXPECT_EQ(world.gui->commands(), (std::vector<ViewportCommand>{ViewportCommand::show, ViewportCommand::focus}));
    EXPECT_FALSE(desktop->quit_requested->load());

    // Forgets the show and focus commands, so the comparison after Quit sees just what that choice
    // sent.
    world.gui->clear();
    world.tray_host->choose("item-1");
    EXPECT_TRUE(desktop->quit_requested->load());
    EXPECT_EQ(world.gui->commands(), std::vector<ViewportCommand>{ViewportCommand::close}) << "no show before quitting";

    // An id that belongs to neither item sends no error and is still passed on: the loop below
    // receives it third, after the two known ones.
    world.tray_host->choose("something else");
    EXPECT_EQ(world.gui->repaints(), 2);
    std::vector<std::string> forwarded;
    while (auto event = desktop->menu_events.try_receive()) forwarded.push_back(*event);
    EXPECT_EQ(forwarded, (std::vector<std::string>{"item-0", "item-1", "something else"}));

    // The tray host belongs to the world and keeps the callback after the desktop is destroyed, so
    // the callback must not depend on the desktop's memory.
    desktop.reset();
    world.tray_host->choose("item-0");   // after the desktop has gone: the send is dropped, nothing breaks
}

TEST(TrayIcon, IsTheSpeechBubbleAndNothingElse) {
    const TrayPicture picture = tray_icon_picture();
    // The bubble is a wide band in rows 8 to 20 with narrower strips above and below it, which cut
    // the corners. The tail starts in row 24 and loses one column on its left with each row: row
    // 25 covers columns 8 to 13, row 28 columns 11 to 13.
    auto in_bubble = [](int row, int column) {
        if (row >= 8 && row <= 20) return column >= 3 && column <= 28;
        if ((row >= 4 && row <= 7) || (row >= 21 && row <= 24)) {
            if (column >= 7 && column <= 24) return true;
        }
        return row >= 24 && row <= 28 && column >= 7 + (row - 24) && column <= 13;
    };
    int opaque = 0;
    for (int row = 0; row < 32; ++row) {
        for (int column = 0; column < 32; ++column) {
            // Pixels are stored row by row with four bytes each, so row 8, column 3 starts at (8 *
            // 32 + 3) * 4 = 1036.
            const auto* pixel = &picture.rgba[static_cast<std::size_t>(row * 32 + column) * 4];
            if (in_bubble(row, column)) {
                EXPECT_EQ((std::array{pixel[0], pixel[1], pixel[2], pixel[3]}),
                          (std::array<std::uint8_t, 4>{238, 243, 255, 255}))
                    << row << "," << column;
                ++opaque;
            } else {
                // The colour of a fully transparent pixel is not seen, so alpha alone is checked.
                EXPECT_EQ(pixel[3], 0) << row << "," << column;
            }
        }
    }
    // The band has 13 rows of 26 pixels and the strips 8 rows of 18. The tail adds 6, 5, 4 and 3
    // in rows 25 to 28; its row 24 already lies inside the lower strip. Together that is 338 + 144
    // + 18 = 500.
    EXPECT_EQ(opaque, 13 * 26 + 8 * 18 + 6 + 5 + 4 + 3);
}

TEST_F(Construction, TheLoopbackDeviceComesFromItsVariableUnchanged) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::string device;
    };
    // An empty value counts as set and gives an empty device name. Bytes that are not valid UTF-8
    // are treated like an unset variable and give the default name.
    const Case cases[] = {
        {"unset", std::nullopt, "Stereo Mix"},
        {"surrounding blanks are kept", "  Monitor of Built-in  ", "  Monitor of Built-in  "},
        {"empty", "", ""},
        {"not valid UTF-8", "Mix\xff", "Stereo Mix"},
    };
    for (const auto& entry : cases) {
        // Declared before the Desktop, so the variable is in place while the constructor runs.
        ScopedEnvironment variable{"KESTRION_WINDOWS_AUDIO_DEVICE", entry.value};
        Desktop built(silent.url(), SigningKey::generate(), world.services());
        EXPECT_EQ(built.loopback_device, entry.device) << entry.name;
    }
}

TEST_F(Construction, SettingsFilesAndAFailedEnumerationAreRead) {
    const Uuid first = id(1);
    const Uuid second = id(2);
    const Uuid third = id(3);
    // The files have to be written before the Desktop below is built, which takes its settings
    // from them.
    save_last_location({id(50), first, {first, second, third}});
    save_display_name("Ada");
    VoiceSettings voice;
    voice.push_to_talk = true;
    save_voice_settings(voice);
    world.devices_error = "no audio host";
    Desktop built(silent.url(), SigningKey::generate(), world.services());
    // The constructor starts no listing, so the error set above shows up only after a listing has
    // been run and collected.
    world.settle_audio_listing(built);
    EXPECT_EQ(built.recent_text_channels, (std::vector<Uuid>{first, second, third})) << "all of them, as saved";
    EXPECT_EQ(built.display_name, "Ada");
    EXPECT_TRUE(built.voice_settings.push_to_talk);
    EXPECT_TRUE(built.input_devices.empty());
    EXPECT_TRUE(built.output_devices.empty());
    EXPECT_EQ(built.audio_error, "no audio host");
    EXPECT_TRUE(audio_device_warnings(built).empty()) << "the failure is shown itself";
}

// Listing loads the sound libraries, which the first frame must not compete with: nothing is listed
// before it unless a page or window that shows the devices is open; then once, however many frames follow.
TEST_F(Construction, DevicesAreListedOnceAfterTheFirstFrameOrWhenShownBeforeIt) {
    struct Case {
        const char* name;
        std::function<void(Desktop&)> open;
        bool listed_by_the_first_frame;
    };
    const Case cases[] = {
        {"nothing_shown", [](Desktop&) {}, false},
        {"settings_page", [](Desktop& d) { d.screen = Screen::Settings(); }, true},
        {"voice_window", [](Desktop& d) { d.voice_window_open = true; }, true},
    };
    for (const auto& c : cases) {
        auto services = world.services();
        // Atomic and shared: the listing increments it off this thread, and the callable keeps its
        // own reference to it.
        auto calls = std::make_shared<std::atomic<int>>(0);
        services.audio_devices = [calls] {
            calls->fetch_add(1);
            return audio::AudioDevices{{"Microphone A"}, {"Speaker A"}};
        };
        Desktop built(silent.url(), SigningKey::generate(), services);
        EXPECT_FALSE(built.audio_listing.valid()) << c.name << ": the constructor lists nothing";
        c.open(built);
        keep_audio_device_lists(built);
        // Either condition shows that a listing was started: it may still be running, or it may
        // have ended and been collected within the same call.
        EXPECT_EQ(built.audio_listing.valid() || built.audio_devices_listed, c.listed_by_the_first_frame) << c.name;
        while (!built.audio_devices_listed) keep_audio_device_lists(built);
        // Further frames after a finished listing must not start another; the call count below
        // would show it.
        for (int frame = 0; frame < 3; ++frame) keep_audio_device_lists(built);
        EXPECT_EQ(calls->load(), 1) << c.name;
        EXPECT_EQ(built.input_devices, std::vector<std::string>{"Microphone A"}) << c.name;
    }
}

// A sound server that takes its time must not hold up a frame: the lists fill in on the frame after
// the listing ends, and only then does the desktop warn of a missing microphone or output.
TEST_F(Construction, DevicesAreListedOffTheUiThreadAndMissingOnesWarnedOfOnceListed) {
    struct Case {
        const char* name;
        audio::AudioDevices devices;
        // In the order the desktop gives them, the microphone before the output; the comparison is
        // exact.
        std::vector<std::string> warnings;
    };
    const std::string no_microphone =
        "No microphone found: others will not hear you. Voice needs a sound server (PulseAudio or PipeWire).";
    const std::string no_output =
        "No output device found: you will not hear the call. Voice needs a sound server (PulseAudio or PipeWire).";
    const Case cases[] = {
        {"none", {{}, {}}, {no_microphone, no_output}},
        {"output_only", {{}, {"Speaker A"}}, {no_microphone}},
        {"microphone_only", {{"Microphone A"}, {}}, {no_output}},
        {"both", {{"Microphone A"}, {"Speaker A"}}, {}},
    };
    for (const auto& c : cases) {
        auto gate = std::make_shared<std::promise<void>>();
        auto services = world.services();
        // The callable owns a copy of the row's devices and a shared future, which, unlike a plain
        // one, can be copied along with it.
        services.audio_devices = [devices = c.devices, opened = gate->get_future().share()] {
            opened.wait();
            return devices;
        };
        Desktop built(silent.url(), SigningKey::generate(), services);
        list_audio_devices_once(built);
        // The gate is still closed, so this has to return without waiting. If it or the start
        // above blocked on the listing, set_value would not be reached and the test would hang.
        collect_audio_device_listing(built);
        // An empty list alone could also mean that no device exists; this flag tells the two
        // apart, and the warnings depend on it.
        EXPECT_FALSE(built.audio_devices_listed) << c.name << ": the listing did not wait for the devices";
        EXPECT_TRUE(audio_device_warnings(built).empty()) << c.name << ": nothing is known yet";
        gate->set_value();
        world.settle_audio_listing(built);
        EXPECT_EQ(built.input_devices, c.devices.inputs) << c.name;
        EXPECT_EQ(built.output_devices, c.devices.outputs) << c.name;
        EXPECT_EQ(audio_device_warnings(built), c.warnings) << c.name;
    }
}

// A stuck sound server holds each listing for the audio host's whole start limit: a refresh never waits
// for it on the UI thread, and however often it is pressed one listing runs, with one more after it.
TEST_F(Construction, ARefreshListsOffTheUiThreadOneListingAtATime) {
    auto gate = std::make_shared<std::promise<void>>();
    auto services = world.services();
    auto calls = std::make_shared<std::atomic<int>>(0);
    services.audio_devices = [calls, opened = gate->get_future().share()] {
        // fetch_add returns the count before the addition, so the first call alone waits at the
        // gate and gives the old names. A later call answers at once with the new ones.
        if (calls->fetch_add(1) == 0) {
            opened.wait();
            return audio::AudioDevices{{"Old microphone"}, {"Old speaker"}};
        }
        return audio::AudioDevices{{"New microphone"}, {"New speaker"}};
    };
    Desktop built(silent.url(), SigningKey::generate(), services);
    list_audio_devices_once(built);
    while (calls->load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above has made sure that the first listing is already inside the device call, so
    // these presses do meet a running one. Three presses must leave a single listing to follow,
    // which the final count of 2 confirms.
    for (int press = 0; press < 3; ++press) refresh_audio_devices(built);
    EXPECT_EQ(calls->load(), 1) << "the presses wait behind the listing that runs";
    EXPECT_FALSE(built.audio_devices_listed);

    gate->set_value();
    world.settle_audio_listing(built);
    EXPECT_EQ(built.input_devices, std::vector<std::string>{"Old microphone"}) << "the first listing's answer";
    // The second listing may have answered, and asked for its repaint, before the first was collected.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Bounded by the real clock, since the fake one does not move by itself. If the second listing
    // does not come, the loop ends and the expectation below fails instead of the test hanging.
    while (built.input_devices != std::vector<std::string>{"New microphone"} &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A finished listing changes the lists only when it is collected, so each round has to ask
        // again, as a frame would.
        collect_audio_device_listing(built);
    }
    EXPECT_EQ(built.input_devices, std::vector<std::string>{"New microphone"}) << "then the one the presses asked for";
    // Checked last, once the second answer is in: one listing that was held back and one for the
    // three presses together.
    EXPECT_EQ(calls->load(), 2);
}

}  // namespace
}  // namespace kestrion::gui::test
