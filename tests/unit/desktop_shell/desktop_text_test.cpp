// The text that enters the desktop is noted for the fonts once, as it arrives: the records of a page, a
// live message, a renamed server. A frame, however much history is loaded, notes nothing it did not
// bring.
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/shell/desktop_text.hpp"
#include "support/desktop_frames.hpp"

namespace kestrion::gui {
namespace {

struct Noted {
    std::string text;
    GlyphUse use;
    bool operator==(const Noted&) const = default;
};

class RecordedNotes final : public GlyphNotes {
public:
    void note(std::string_view utf8, GlyphUse use) override {
        if (!utf8.empty()) noted.push_back({std::string(utf8), use});
    }
    std::vector<Noted> noted;
};

Uuid numbered_uuid(int n) {
    return *Uuid::parse(fmt::format("67e55044-10b1-426f-9247-{:012x}", n));
}

protocol::Message message_at(std::int64_t created_at, std::string sender, std::string content, const Uuid& channel) {
    protocol::Message message;
    message.id = numbered_uuid(static_cast<int>(created_at) + 100);
    message.channel_id = channel;
    message.sender_key = "O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik";
    message.sender_name = std::move(sender);
    message.content = std::move(content);
    message.created_at = created_at;
    return message;
}

class DesktopTextTest : public ::testing::Test {
protected:
    DesktopTextTest() {
        frames.desktop().services.result_observer = std::make_shared<ResultTextNotes>(notes);
        channel = numbered_uuid(1);
    }
    kestrion::testing::DesktopFrames frames;
    RecordedNotes notes;
    Uuid channel;
};

TEST_F(DesktopTextTest, EachResultIsNotedOnceAsItArrives) {
    struct ResultCase {
        const char* name;
        ResultData result;
        std::vector<Noted> expected;
    };
    protocol::ServerSummary renamed;
    renamed.id = numbered_uuid(2);
    renamed.name = "新しい名前";
    renamed.role = "member";
    renamed.display_name = "ミキ";
    const ResultCase cases[] = {
        {"a page, noted oldest first",
         ResultData::Messages{channel, {message_at(2, "Ana", "второе", channel), message_at(1, "李", "第一", channel)}},
         {{"李", GlyphUse::every_style}, {"第一", GlyphUse::body}, {"Ana", GlyphUse::every_style},
          {"второе", GlyphUse::body}}},
        {"a live message",
         ResultData::LiveMessages{{message_at(3, "Ravi", "नमस्ते ❤️", channel)}, 0, channel, std::nullopt},
         {{"Ravi", GlyphUse::every_style}, {"नमस्ते ❤️", GlyphUse::body}}},
        {"a renamed server", ResultData::LiveServers{{renamed}},
         {{"新しい名前", GlyphUse::every_style}, {"member", GlyphUse::every_style}, {"ミキ", GlyphUse::every_style}}},
    };
    for (const ResultCase& c : cases) {
        notes.noted.clear();
        frames.desktop().apply(c.result);
        // The key, ids and times need no glyph; everything else of the records is there once.
        std::erase_if(notes.noted, [](const Noted& n) { return n.text.starts_with("O2onvM62"); });
        EXPECT_EQ(notes.noted, c.expected) << c.name;
    }
}

// The frame the window draws: the desktop's own frame, then the few lines noted every frame.
TEST_F(DesktopTextTest, AFrameWithNothingNewNotesNothing) {
    std::vector<protocol::Message> history;
    for (int i = 0; i < 2000; ++i) history.push_back(message_at(i, "王", "漢字のメッセージ " + std::to_string(i), channel));
    frames.desktop().messages = ChannelMessages(std::move(history));
    frames.desktop().screen = Screen::Channel(channel);
    for (int frame = 0; frame < 2; ++frame) {
        frames.frame();
        note_desktop_lines(frames.desktop(), notes);
    }
    for (const Noted& noted : notes.noted) EXPECT_EQ(noted.text.find("漢字"), std::string::npos) << noted.text;
    EXPECT_LE(notes.noted.size(), 4u) << "the status line and the device names at most";
}

}  // namespace
}  // namespace kestrion::gui
