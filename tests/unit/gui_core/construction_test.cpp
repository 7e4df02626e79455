#include <cstdlib>

#include <gtest/gtest.h>

#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"

namespace kestrion::gui {
namespace {

TEST(DesktopConstruction, StartsWithTheInitialValues) {
    testing::TempHome home;
    ::setenv("XDG_CONFIG_HOME", home.config_home().c_str(), 1);
    testing::FakeWorld world;
    Desktop desktop("http://127.0.0.1:9", SigningKey::generate(), world.services());
    EXPECT_EQ(desktop.screen, Screen::Home());
    EXPECT_EQ(desktop.pending_jobs, 0u);
    EXPECT_TRUE(desktop.tray);
    EXPECT_EQ(desktop.input_devices, std::vector<std::string>{"Microphone A"});
}

}  // namespace
}  // namespace kestrion::gui
