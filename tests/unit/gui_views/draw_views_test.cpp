// Every panel, page and the switcher drawn headless for a few frames with awkward data: names that look
// like format strings or ImGui ids, an empty author, a picture with no pixels, a long unbroken word.
// ImGui is built without its assertions here, so the checks are the ones an unbalanced frame fails,
// through ImGui's public interface only (Debian's build does not lay its context out as
// imgui_internal.h says): the id scope, font, colours and spacing are what they were before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <imgui.h>

#include "gui/shell/xdg_link_opener.hpp"
#include "gui/shell/zenity_file_dialog.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/view_services.hpp"
#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"
#include "numbered_id.hpp"

namespace kestrion::gui {
namespace {

class DrawViews : public ::testing::Test {
protected:
    DrawViews() {
        ::setenv("XDG_CONFIG_HOME", home_.config_home().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        ImGui::CreateContext();
        auto& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {1040, 700};
        io.DeltaTime = 1.0f / 60;
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
        desktop_ = std::make_unique<Desktop>("http://127.0.0.1:9", SigningKey::generate(), world_.services());
        fill();
    }
    ~DrawViews() override {
        desktop_.reset();
        ImGui::DestroyContext();
    }

    void fill() {
        auto& d = *desktop_;
        protocol::ServerSummary server;
        server.id = numbered_id(1);
        server.name = "%s%n##hidden ßeta";
        d.servers = {server};
        d.selected_server = server.id;
        d.channels = {{numbered_id(2), "%n##general", "text", 3}, {numbered_id(3), "##", "voice", 0}, {numbered_id(4), "x", "other", 1}};
        protocol::VoiceParticipant participant;
        participant.display_name = "%s";
        participant.muted = true;
        participant.screen_sharing = true;
        d.participant_cache[numbered_id(3)] = {participant};
        protocol::DmConversation conversation;
        conversation.id = numbered_id(5);
        conversation.peer_name = "%p##peer";
        conversation.unread_count = 12;
        d.dm_conversations = {conversation};

        protocol::Message plain;
        plain.id = numbered_id(10);
        plain.sender_name = "";
        plain.content = "see https://example.org/a). %s %n ##id " + std::string(500, 'w');
        protocol::Message picture = plain;
        picture.id = numbered_id(11);
        picture.sender_name = "émile";
        picture.content = "";
        picture.attachment = protocol::Attachment{numbered_id(12), "%s.png", "image/png", 10, 0, false};
        d.textures[numbered_id(12)] = world_.textures->create_texture("empty", 0, 0);
        protocol::Message file = plain;
        file.id = numbered_id(13);
        file.attachment = protocol::Attachment{numbered_id(14), "##notes.txt", "text/plain", 1025, 0, false};
        d.messages = ChannelMessages({plain, picture, file});
        d.message_cache[numbered_id(2)] = d.messages;
        protocol::DmMessage dm;
        dm.id = numbered_id(20);
        dm.sender_key = d.own_public_key();
        dm.content = "mine";
        d.dm_messages = DirectMessages({dm});
        d.status = "%s%s%s%n status ##x";
        d.drafts[Screen::Channel(numbered_id(2))] = std::string(9000, 'x');
    }

    struct Scope {
        ImGuiID probe;
        ImFont* font;
        ImU32 text;
        ImU32 button;
        float padding;
        friend bool operator==(const Scope&, const Scope&) = default;
    };
    static Scope scope() {
        return {ImGui::GetID("probe"), ImGui::GetFont(), ImGui::GetColorU32(ImGuiCol_Text),
                ImGui::GetColorU32(ImGuiCol_Button), ImGui::GetStyle().FramePadding.y};
    }

    void panel(const char* name, void (*draw)(Desktop&, ViewServices&)) {
        ImGui::Begin(name);
        const auto before = scope();
        draw(*desktop_, services_);
        EXPECT_TRUE(scope() == before) << name;
        ImGui::End();
    }

    void frames(int count = 3) {
        for (int frame = 0; frame < count; ++frame) {
            ImGui::NewFrame();
            panel("##rail", draw_rail);
            panel("##sidebar", draw_sidebar);
            panel("##central", draw_central_panel);
            ImGui::Begin("##after");
            const auto before = scope();
            ImGui::End();
            switcher_window(*desktop_, services_);
            ImGui::Begin("##after");
            EXPECT_TRUE(scope() == before) << "the switcher";
            ImGui::End();
            ImGui::Render();
            const auto* data = ImGui::GetDrawData();
            for (int index = 0; index < data->CmdListsCount; ++index)
                largest_draw_list_ = std::max(largest_draw_list_, data->CmdLists[index]->VtxBuffer.Size);
        }
    }

    testing::TempHome home_;
    testing::FakeWorld world_;
    ZenityFileDialog file_dialog_;
    XdgLinkOpener links_;
    ViewServices services_{{}, file_dialog_, links_};
    std::unique_ptr<Desktop> desktop_;
    int largest_draw_list_ = 0;   // vertices, over every frame drawn
};

TEST_F(DrawViews, EveryScreenDraws) {
    const Screen screens[] = {Screen::Home(), Screen::DirectMessages(), Screen::Settings(), Screen::Channel(numbered_id(2)),
                              Screen::Dm(numbered_id(5)), Screen::Channel(numbered_id(99))};
    for (const auto& screen : screens) {
        desktop_->screen = screen;
        frames();
    }
    desktop_->screen = Screen::Settings();
    desktop_->show_debug_log = true;
    frames();
    desktop_->selected_server.reset();
    desktop_->switcher_open = true;
    desktop_->switcher_query = "%s";
    frames();
    desktop_->switcher_query = "nothing matches this";
    frames();
    desktop_->servers.clear();
    desktop_->dm_conversations.clear();
    desktop_->screen = Screen::Home();
    frames();
}

TEST_F(DrawViews, SearchFiltersWithoutChangingTheLists) {
    desktop_->screen = Screen::Channel(numbered_id(2));
    desktop_->search_query = "  ÉMILE ";
    frames();
    desktop_->search_query = "no such words";
    frames();
    EXPECT_EQ(desktop_->messages.size(), 3u);
    EXPECT_EQ(desktop_->search_query, "no such words");
}

// A server may pass on texts of any length: a megabyte in one word and 100,000 short words, as
// messages, as the names of the server, a channel, an author, a peer and a voice participant, on every
// screen and in the switcher. A draw list with 16-bit indices holds 65,536 vertices at most; only what
// shows is drawn, far less than that.
TEST_F(DrawViews, TextsOfAnyLengthDrawOnlyWhatShows) {
    const std::string one_word(1 << 20, 'w');
    std::string short_words;
    for (int word = 0; word < 100000; ++word) short_words += "ab ";
    using Texts = std::pair<const std::string*, const std::string*>;
    for (const auto& [long_text, other] : {Texts{&one_word, &short_words}, Texts{&short_words, &one_word}}) {
        auto& d = *desktop_;
        d.servers.front().name = *long_text;
        d.channels.front().name = *other;
        d.dm_conversations.front().peer_name = *long_text;
        d.participant_cache.begin()->second.front().display_name = *other;
        std::vector<protocol::Message> shown = d.messages.records();
        for (auto& message : shown) message.sender_name = *other;
        shown.front().content = *long_text;
        shown.back().content = *other + " https://example.org/" + *long_text;
        d.messages = ChannelMessages(std::move(shown));
        d.message_cache[numbered_id(2)] = d.messages;
        std::vector<protocol::DmMessage> direct = d.dm_messages.records();
        direct.front().content = *other;
        d.dm_messages = DirectMessages(std::move(direct));
        d.status = *long_text;
        for (const auto& screen : {Screen::Channel(numbered_id(2)), Screen::Dm(numbered_id(5)), Screen::Home()}) {
            desktop_->screen = screen;
            frames();
        }
        desktop_->switcher_open = true;
        desktop_->switcher_query = "w";
        frames();
        desktop_->switcher_open = false;
        desktop_->selected_server.reset();
        frames();
        desktop_->selected_server = numbered_id(1);
    }
    EXPECT_LT(largest_draw_list_, 1 << 15);
}

}  // namespace
}  // namespace kestrion::gui
