// A channel of many pictures scrolled through as the conversation page asks for them, against real
// downloads: the picture jobs stay within their bound, the textures within the budget, and pictures
// released on the way are loaded again when the view comes back to them.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "api/upload.hpp"
#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

// The fixture fills a channel with rows that hold the same small picture under separate attachment
// ids, and the test scrolls it from the newest rows to the oldest and back. At a scroll position,
// want() asks for pictures as the page would, and settle_at() repeats that with step_pictures()
// and applies results until the rows in view are drawn. The peaks noted on the way are held
// against the job bound and the budget, and the server's request log tells whether a released
// picture was fetched anew.
const std::filesystem::path picture_file =
    std::filesystem::path(KESTRION_SOURCE_DIR_PATH) / "tests/unit/gui_live/pictures/rgba.png";
constexpr std::size_t picture_bytes = 13 * 7 * 4;   // the file's texture
constexpr std::size_t picture_count = 40;
constexpr std::size_t rows_in_view = 3;
constexpr std::size_t rows_nearby = 3;              // on each side
// Fewer than the page can ask for at once: 3 rows in view plus 3 on each side make 9, so with room
// for 8 the budget has to bite in the middle of the channel.
constexpr std::size_t budget_pictures = 8;

class PictureMemory : public LiveTest {
protected:
    PictureMemory() {
        const auto server_id = create_server("Lab");
        const auto channel = create_channel(server_id, "photos", "text");
        for (std::size_t n = 0; n < picture_count; ++n) {
            protocol::Message message;
            // Ids count up from 1 in hexadecimal, so row 0 ends in 000000000001 and row 39 in
            // 000000000028.
            message.id = *Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012x}", n + 1));
            message.channel_id = channel;
            // The file is uploaded again for each message, which gives the rows attachment ids of
            // their own; textures and fetches can then be told apart by row. The message itself is
            // put straight into the desktop and not posted.
            message.attachment =
                run_async(kestrion::api::upload_media(client, key, server.base_url(), channel, picture_file)).attachment;
            desktop->messages.add_unjoined(message);
        }
        desktop->screen = Screen::Channel(channel);
        desktop->pictures.budget_bytes = budget_pictures * picture_bytes;
    }

    const protocol::Attachment& attachment(std::size_t row) const { return *desktop->messages[row].attachment; }
    bool shown(std::size_t row) const { return desktop->textures.contains(attachment(row).id); }

    // What the page asks for with rows [first, first + rows_in_view) in view.
    void want(std::size_t first) {
        const std::size_t end = std::min(first + rows_in_view, picture_count);
        for (std::size_t row = first; row < end; ++row) desktop->want_picture(attachment(row), PictureNeed::in_view);
        for (std::size_t step = 1; step <= rows_nearby; ++step) {
            // With first = 10 the rows in view are 10 to 12, and the steps ask for 13, 9, 14, 8,
            // 15, 7. Both tests keep the index in the channel; first >= step also stops the
            // unsigned subtraction from wrapping.
            if (end + step - 1 < picture_count) desktop->want_picture(attachment(end + step - 1), PictureNeed::nearby);
            if (first >= step) desktop->want_picture(attachment(first - step), PictureNeed::nearby);
        }
    }

    // Frames at one scroll position until every picture in view is drawn, applying results as they come.
    void settle_at(std::size_t first) {
        for (;;) {
            want(first);
            desktop->step_pictures();
            // Sampled after step_pictures() has started its work and before a result is applied.
            // Downloads and waiting uploads count together against the one bound.
            peak_jobs = std::max(peak_jobs, desktop->media_in_flight.size() + desktop->pictures.uploads.size());
            peak_live = std::max(peak_live, world.textures->live());
            const std::size_t end = std::min(first + rows_in_view, picture_count);
            bool all = true;
            for (std::size_t row = first; row < end; ++row) all = all && shown(row);
            if (all) return;
            // Uploads still waiting need another step_pictures(), not a job's answer, so the loop
            // goes round without blocking in next_result().
            if (!desktop->pictures.uploads.empty()) continue;
            ASSERT_FALSE(desktop->media_in_flight.empty()) << "pictures in view that nothing loads";
            JobResult result = next_result();
            ASSERT_TRUE(std::holds_alternative<ResultData>(result));
            ASSERT_FALSE(std::holds_alternative<ResultData::MediaFailed>(std::get<ResultData>(result).value));
            desktop->apply(std::move(std::get<ResultData>(result)));
        }
    }

    std::size_t fetches_of(std::size_t row) const {
        return requests_to(kestrion::api::paths::media(attachment(row).id)).size();
    }

    std::size_t peak_jobs = 0;
    int peak_live = 0;
};

TEST_F(PictureMemory, ALongScrollKeepsTheBoundsAndShowsPicturesAgainOnTheWayBack) {
    const std::size_t newest = picture_count - rows_in_view;
    // The test compares before it decrements, so the body runs with first from 37 down to 0 and
    // the unsigned counter does not wrap inside it.
    for (std::size_t first = newest + 1; first-- > 0;) settle_at(first);
    EXPECT_LE(world.textures->live(), static_cast<int>(budget_pictures));
    EXPECT_LE(desktop->pictures.texture_bytes, desktop->pictures.budget_bytes);
    // Row 37 stays wanted, in view or nearby, until first falls below 32; one fetch must serve it
    // for that whole stretch.
    EXPECT_EQ(fetches_of(newest), 1u);

    for (std::size_t first = 0; first <= newest; ++first) settle_at(first);
    EXPECT_LE(peak_jobs, max_picture_jobs);
    EXPECT_LE(peak_live, static_cast<int>(budget_pictures));
    EXPECT_LE(world.textures->live(), static_cast<int>(budget_pictures));
    EXPECT_TRUE(shown(newest) && shown(newest + 1) && shown(newest + 2));
    EXPECT_EQ(fetches_of(newest), 2u) << "released on the way up, fetched again on the way back";
    EXPECT_TRUE(desktop->failed_media.empty());
}

}  // namespace
}  // namespace kestrion::gui::testing
