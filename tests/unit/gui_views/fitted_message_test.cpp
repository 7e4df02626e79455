// A message of ours fitted to the room the status line gives it, in the built-in font (every character
// seven pixels wide): what each of its rows draws. What went wrong and why stay in view, however
// narrow the room: a long path inside it gives way first, then the message's middle.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/views/view_colours.hpp"
#include "gui/views/widgets.hpp"
#include "unit/gui_text/headless_text_frame.hpp"

namespace kestrion::gui {
namespace {

constexpr std::size_t status_rows = 2;

class FittedMessage : public HeadlessTextFrame {
protected:
    // The rows `message` draws in a room of `characters` characters, their words one blank apart.
    static std::vector<std::string> drawn_rows(std::string_view message, std::size_t characters) {
        frame([&] {
            ImGui::LogToClipboard();
            fitted_message(message, colour::status_text, static_cast<float>(characters) * built_in_character_width,
                           status_rows);
        });
        std::vector<std::string> rows;
        std::istringstream logged(ImGui::GetClipboardText());
        for (std::string line; std::getline(logged, line);) {
            std::istringstream words(line);
            std::string row;
            for (std::string word; words >> word;) row += (row.empty() ? "" : " ") + word;
            if (!row.empty()) rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(FittedMessage, WhatWentWrongAndWhyStayInView) {
    const std::string path = "/home/olga/.config/Kestrion/Kestrion/config/unsent-messages.json";
    const std::string unsent = "Could not keep the unsent messages for the next start: " + path +
                               ": Read-only file system. Trying again in 4 s";
    struct Case {
        const char* what;
        std::string message;
        std::size_t room;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"a status that fits", "Server renamed", 50, {"Server renamed"}},
        {"a long one in a room wide enough", unsent, 200, {unsent}},
        {"its path shortened, in two rows", unsent, 90,
         {"Could not keep the unsent messages for the next start:",
          "/home/olga/.con…/unsent-messages.json: Read-only file system. Trying again in 4 s"}},
        {"its middle given way", unsent, 50,
         {"Could not keep the unsent messages f…me/…ges.json:", "Read-only file system. Trying again in 4 s"}},
        {"a path at the end gives way before the reason in front of it",
         "Could not keep the unsent messages for the next start: filesystem error: cannot create directories: "
         "Read-only file system [/home/olga/.config/Kestrion/Kestrion/config/unsent-owners]. Trying again in 4 s",
         50, {"Could not keep the unsent messages for … Read-only", "file system [/home…-owners]. Trying again in 4 s"}},
        {"the closing prompt keeps what the button does",
         "The unsent messages cannot be kept for the next start: " + path +
             ": Read-only file system. Quit now to close without them",
         50, {"The unsent messages cannot be kept fo…n: Read-only", "file system. Quit now to close without them"}},
    };
    for (const auto& c : cases) EXPECT_EQ(drawn_rows(c.message, c.room), c.rows) << c.what;
}

}  // namespace
}  // namespace kestrion::gui
