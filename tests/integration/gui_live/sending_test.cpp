// Sending through the real job threads to the test server: the trimmed text, the byte limit, the
// draft's fate and the exact request bodies; attachments uploaded first, then posted.
#include <filesystem>
#include <fstream>

#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

class Sending : public LiveTest {
protected:
    Sending() {
        server_id = create_server("Lab");
        channel = create_channel(server_id, "chat", "text");
        desktop->screen = Screen::Channel(channel);
        // Its page has come, empty, as it has once the user sees the channel.
        desktop->messages = ChannelMessages(std::vector<protocol::Message>{}, true);
    }
    std::string messages_path() const { return kestrion::api::paths::channel_messages(channel); }

    Uuid server_id;
    Uuid channel;
};

TEST_F(Sending, TrimmedTextIsPostedAndTheDraftClearedFirst) {
    desktop->drafts[desktop->screen] = " \t\u3000 first line\nsecond line \u2028\n ";
    desktop->send();
    EXPECT_EQ(desktop->drafts.at(desktop->screen), "");   // cleared before the job answers
    EXPECT_EQ(desktop->pending_jobs, 1u);

    const auto sent = next_result_of<ResultData::MessageSent>();
    EXPECT_EQ(sent.channel, channel);
    EXPECT_EQ(sent.message.content, "first line\nsecond line");
    const auto posts = requests_to(messages_path());
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["method"], "POST");
    EXPECT_EQ(body_of(posts[0]), R"({"content":"first line\nsecond line","attachment_id":null})");
}

TEST_F(Sending, TheLimitIsInBytesOfTheTrimmedText) {
    // Multi-byte characters, so the byte count and the character count differ (and the test server's
    // own limit of 4,000 characters is not reached).
    std::string exactly_at_limit;
    for (int i = 0; i < 2730; ++i) exactly_at_limit += "\xe2\x82\xac";
    exactly_at_limit += "\xc3\xa9";
    desktop->drafts[desktop->screen] = "  " + exactly_at_limit + "\n";
    desktop->send();
    ASSERT_EQ(exactly_at_limit.size(), 8192u);
    EXPECT_TRUE(next_result_of<ResultData::MessageSent>().message.content == exactly_at_limit);

    const std::string one_over = exactly_at_limit + "b";
    desktop->drafts[desktop->screen] = one_over;
    desktop->send();
    EXPECT_EQ(desktop->status, "Message is too long (8193 / 8192 bytes)");
    EXPECT_TRUE(desktop->drafts.at(desktop->screen) == one_over);
    EXPECT_EQ(desktop->pending_jobs, 1u);   // only the first send started a job
    EXPECT_EQ(requests_to(messages_path()).size(), 1u);
}

TEST_F(Sending, BlankDraftsAndOtherScreensSendNothing) {
    desktop->drafts[desktop->screen] = " \n\t\r\n ";
    desktop->send();
    EXPECT_EQ(desktop->drafts.at(desktop->screen), " \n\t\r\n ");

    desktop->screen = Screen::Settings();
    desktop->drafts[desktop->screen] = "not for anyone";
    desktop->send();
    EXPECT_EQ(desktop->drafts.at(desktop->screen), "");
    desktop->send_attachment(std::filesystem::path(KESTRION_SOURCE_DIR_PATH) / "README.md");

    desktop->screen = Screen::Channel(channel);
    desktop->drafts.erase(desktop->screen);
    desktop->send();
    EXPECT_EQ(desktop->pending_jobs, 0u);
    EXPECT_TRUE(requests_to(messages_path()).empty());
}

TEST_F(Sending, AttachmentIsUploadedThenPostedWithEmptyText) {
    const auto file = home.path() / "diagram.png";
    std::filesystem::copy_file(std::filesystem::path(KESTRION_SOURCE_DIR_PATH) / "tests/unit/gui_live/pictures/rgba.png",
                               file);
    desktop->send_attachment(file);
    const auto sent = next_result_of<ResultData::MessageSent>();
    ASSERT_TRUE(sent.message.attachment.has_value());
    EXPECT_EQ(sent.message.content, "");
    EXPECT_EQ(sent.message.attachment->filename, "diagram.png");

    const auto requests = requests_to("/api/v1/channels/");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["path"], kestrion::api::paths::channel_media(channel));
    EXPECT_EQ(requests[1]["path"], messages_path());
    EXPECT_EQ(body_of(requests[1]), R"({"content":"","attachment_id":")" + sent.message.attachment->id.to_string() +
                                        R"("})");
}

TEST_F(Sending, FailedUploadPostsNothing) {
    const auto empty = home.path() / "empty.txt";
    std::ofstream{empty};
    desktop->send_attachment(empty);
    EXPECT_EQ(next_error(), "attachment must be between 1 byte and 32 MiB");
    EXPECT_TRUE(requests_to(messages_path()).empty());
}

TEST_F(Sending, DirectMessagesGoToTheConversation) {
    OtherUser friend_user;
    join(server_id, friend_user);
    const auto conversation = call<protocol::DmConversation>(
        kestrion::api::Method::post, std::string(kestrion::api::paths::dms),
        kestrion::api::json(protocol::StartDm{.recipient_key = friend_user.public_key()}));
    // Sent before the conversation's page came: nothing is read before the post, as nothing the server
    // could say then would decide a later look.
    desktop->screen = Screen::Dm(conversation.id);
    desktop->drafts[desktop->screen] = "hello\n";
    desktop->send();
    const auto hello = next_result_of<ResultData::DmMessage>();
    EXPECT_EQ(hello.message.content, "hello");

    const auto file = home.path() / "notes.txt";
    std::ofstream(file) << "notes";
    desktop->send_attachment(file);
    const auto sent = next_result_of<ResultData::DmMessage>();
    ASSERT_TRUE(sent.message.attachment.has_value());
    const auto requests = requests_to("/api/v1/dms/" + conversation.id.to_string());
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["path"], kestrion::api::paths::dm_messages(conversation.id));
    EXPECT_EQ(requests[1]["path"], kestrion::api::paths::dm_media_upload(conversation.id));
    EXPECT_EQ(requests[2]["path"], kestrion::api::paths::dm_messages(conversation.id));
}

}  // namespace
}  // namespace kestrion::gui::testing
