/*
 * Runs page switching and saving of voice settings directly on a Desktop built over fake services,
 * without drawing a frame. The page test reads the desktop's state after each switch, while the
 * save tests look at the status text, the count of sounds played and the file on disk. A save is
 * complete for these tests only after the settings writer has finished and the desktop has polled
 * its result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/views/page_switch.hpp"
#include "gui/views/pages.hpp"
#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"
#include "numbered_id.hpp"

namespace kestrion::gui {
namespace {

class ViewActions : public ::testing::Test {
protected:
    ViewActions() {
        ::setenv("XDG_CONFIG_HOME", home_.config_home().c_str(), 1);
        // XDG_CONFIG_HOME is set before this, so that config paths looked up from construction on
        // fall inside the temporary home.
        desktop_ = std::make_unique<Desktop>("http://127.0.0.1:9", SigningKey::generate(), world_.services());
        world_.settle_audio_listing(*desktop_);
    }

    std::filesystem::path saved_file_path() const {
        return home_.config_home() / "Kestrion" / "Kestrion" / "config" / "voice-settings.json";
    }

    // A file that is missing cannot be opened and adds nothing to the stream, so the result is "".
    // The refused saves rely on that to show that nothing was written.
    std::string saved_file() const {
        std::ifstream file(saved_file_path());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The voice settings file is written on the settings thread; its outcome comes as a result.
    void save_and_wait() {
        save_voice_settings_page(*desktop_);
        // Finishing comes before poll(), or the outcome might not be there to collect. A failed
        // ASSERT leaves only this helper: the calling test goes on, with the old status still in
        // place.
        ASSERT_TRUE(desktop_->settings_writes.writer->finish(std::chrono::seconds(60)));
        desktop_->poll();
    }

    // Members are destroyed in reverse order, so the desktop goes first, while the fake services
    // and the temporary home it was built on still exist.
    testing::TempHome home_;
    testing::FakeWorld world_;
    std::unique_ptr<Desktop> desktop_;
};

TEST_F(ViewActions, PageSwitch) {
    struct Case {
        Screen from;
        Screen target;
        bool moves;
        bool leaves_channel;
    };
    const Case cases[] = {
        {Screen::Home(), Screen::Home(), false, false},
        {Screen::Settings(), Screen::Settings(), false, false},
        {Screen::Channel(numbered_id(1)), Screen::Home(), true, true},
        {Screen::Settings(), Screen::Home(), true, false},
        {Screen::Dm(numbered_id(2)), Screen::DirectMessages(), true, false},
        {Screen::Channel(numbered_id(1)), Screen::Settings(), true, true},
    };
    // The rows share one desktop, so each sets every field it checks. The watched channel is set
    // even when the row starts on another page: Settings to Home must keep it and leave generation
    // at 5, while Channel to Home clears it and moves generation to 6.
    for (const auto& c : cases) {
        desktop_->screen = c.from;
        desktop_->history.clear();
        desktop_->generation = 5;
        desktop_->watched_channel = numbered_id(1);
        desktop_->restore_target = RestoreTarget{numbered_id(3), numbered_id(4)};
        switch_page(*desktop_, c.target);
        EXPECT_FALSE(desktop_->restore_target) << "a channel list on its way would open a channel over the page asked for";
        EXPECT_EQ(desktop_->screen, c.moves ? c.target : c.from);
        EXPECT_EQ(desktop_->history, c.moves ? std::vector<Screen>{c.from} : std::vector<Screen>{});
        EXPECT_EQ(desktop_->generation, c.leaves_channel ? 6u : 5u);
        EXPECT_EQ(desktop_->watched_channel.has_value(), !c.leaves_channel);
    }
}

TEST_F(ViewActions, SaveRefusesDevicesNoLongerListed) {
    struct Case {
        const char* microphone;
        const char* output;
        bool saved;
    };
    const Case cases[] = {
        {"System default", "System default", true},
        {"Microphone A", "Speaker A", true},
        {"microphone a", "Speaker A", false},   // names compare exactly
        {"Microphone A", "Headphones", false},
        {"Gone", "System default", false},
    };
    for (const auto& c : cases) {
        // The file alone: the desktop's own jobs keep other files in the folder meanwhile.
        std::filesystem::remove(saved_file_path());
        desktop_->voice_settings.microphone = c.microphone;
        desktop_->voice_settings.output = c.output;
        // The fake's count runs on across the rows, so a successful save is measured as one more
        // than before it.
        const int sounds_before = world_.sound->plays();
        save_and_wait();
        if (c.saved) {
            EXPECT_EQ(desktop_->status, "Voice settings saved") << c.microphone;
            EXPECT_EQ(world_.sound->plays(), sounds_before + 1);
            EXPECT_EQ(saved_file(), voice_settings_text(desktop_->voice_settings));
        } else {
            EXPECT_EQ(desktop_->status,
                      "A selected audio device is no longer available. Refresh devices or use System default.")
                << c.microphone << " / " << c.output;
            EXPECT_EQ(saved_file(), "");
        }
    }
}

TEST_F(ViewActions, SaveWithoutEventSoundsIsSilent) {
    desktop_->voice_settings.sound_effects = false;
    save_and_wait();
    EXPECT_EQ(desktop_->status, "Voice settings saved");
    // The fixture is new for each test, so the total itself can be compared with zero.
    EXPECT_EQ(world_.sound->plays(), 0);
}

}  // namespace
}  // namespace kestrion::gui
