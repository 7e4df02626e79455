// The invite row of the Server settings window: "Copy" beside the address while both fit, under it
// when they do not (beside a full-length address it would be drawn past the window's edge, clipped).

#include <gtest/gtest.h>

#include <stdlib.h>

#include "gui/views/panels.hpp"
#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"
#include "headless_frames.hpp"
#include "sample_server.hpp"

namespace kestrion::gui {
namespace {

TEST(InviteRow, CopyGoesUnderTheAddressOnlyWhenItDoesNotFitBeside) {
    testing::TempHome home;
    ::setenv("XDG_CONFIG_HOME", home.config_home().c_str(), 1);
    testing::FakeWorld world;
    testing::HeadlessFrames frames;
    Desktop desktop("http://127.0.0.1:9", SigningKey::generate(), world.services());
    desktop.selected_server = lab;
    desktop.servers = {{lab, "Lab", "owner", "Me"}};
    desktop.server_settings_open = true;

    struct Case {
        std::string address;
        const char* between;  // what the text log puts between the address and the button
    };
    // Real invite codes are 43 characters of URL-safe base64.
    const Case cases[] = {{"kestrion://join/abc", " "},
                          {"kestrion://join/7_HJyOvBgBPN_5eMIyDhKr6EzO0SuXnabJSJJv2ZHNA", "\n"}};
    for (const Case& c : cases) {
        desktop.created_invite = c.address;
        const std::string text = frames.settle([&] { server_settings_window(desktop, frames.services()); });
        EXPECT_NE(text.find(c.address + c.between + "[ Copy ]"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace kestrion::gui
