// The picture job against real downloads: a picture becomes its pixels, anything else (not a picture,
// a reply longer than the attachment's listed size) becomes MediaFailed and never an error.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "api/upload.hpp"
#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

const std::filesystem::path pictures = std::filesystem::path(KESTRION_SOURCE_DIR_PATH) / "tests/unit/gui_live/pictures";

class MediaJob : public LiveTest {
protected:
    MediaJob() {
        server_id = create_server("Lab");
        channel = create_channel(server_id, "pictures", "text");
    }

    // Uploads the file and puts a message holding it into the open channel, with the size as listed.
    protocol::Attachment attach(const std::filesystem::path& file, std::optional<std::uint64_t> listed_size = {}) {
        auto uploaded = run_async(kestrion::api::upload_media(client, key, server.base_url(), channel, file));
        protocol::Message message;
        message.id = *Uuid::parse("00000000-0000-4000-8000-" + std::string(11, '0') + std::to_string(desktop->messages.size() + 1));
        message.channel_id = channel;
        message.attachment = uploaded.attachment;
        if (listed_size) message.attachment->size = *listed_size;
        desktop->messages.add_unjoined(message);
        return *message.attachment;
    }

    Uuid server_id;
    Uuid channel;
};

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST_F(MediaJob, PictureArrivesAsStraightRgbaOnce) {
    const auto attachment = attach(pictures / "rgba.png");
    desktop->screen = Screen::Channel(channel);
    desktop->load_media(attachment.id, false);
    desktop->load_media(attachment.id, false);   // already in flight: no second job
    EXPECT_EQ(desktop->pending_jobs, 1u);
    EXPECT_TRUE(desktop->media_in_flight.contains(attachment.id));

    const auto loaded = next_result_of<ResultData::MediaLoaded>();
    EXPECT_EQ(loaded.media, attachment.id);
    EXPECT_EQ(loaded.width, 13u);
    EXPECT_EQ(loaded.height, 7u);
    EXPECT_TRUE(loaded.rgba == read_file(pictures / "rgba.png.rgba"));
    const auto fetches = requests_to("/api/v1/media/");
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0]["path"], kestrion::api::paths::media(attachment.id));
    EXPECT_EQ(fetches[0]["signature"], "ok");
}

TEST_F(MediaJob, FailuresOfEveryKindAreMediaFailed) {
    const auto not_a_picture = home.path() / "photo.png";
    std::ofstream(not_a_picture) << "<html>this is no picture</html>";
    const auto text = attach(not_a_picture);
    // The server sends the whole file, more than the listing promised: the download stops at the listing.
    const auto longer_than_listed = attach(pictures / "baseline.jpg", 100);
    const auto oversize = attach(pictures / "declares_8000.png");

    for (const auto& attachment : {text, longer_than_listed, oversize}) {
        desktop->load_media(attachment.id, false);
        EXPECT_EQ(next_result_of<ResultData::MediaFailed>().media, attachment.id);
    }
    EXPECT_EQ(requests_to("/api/v1/media/").size(), 3u);
}

TEST_F(MediaJob, LoadedAndFailedPicturesAreNotFetchedAgain) {
    const auto attachment = attach(pictures / "still.gif");
    desktop->failed_media.insert(attachment.id);
    desktop->load_media(attachment.id, false);
    EXPECT_EQ(desktop->pending_jobs, 0u);
    EXPECT_FALSE(desktop->media_in_flight.contains(attachment.id));
}

}  // namespace
}  // namespace kestrion::gui::testing
