// The frame's picture step: uploads within the frame's share, jobs within their bound and in the
// order the view asked, textures within their budget.

#include <chrono>

#include "desktop_fixture.hpp"

namespace kestrion::gui::test {
namespace {

using namespace std::chrono_literals;
using PictureStep = DesktopTest;

// Drives the desktop's picture step against a fake clock and fake textures, and checks what one
// step may do. A test asks for pictures with want_picture, runs step_pictures, hands over answers
// with deliver, and then reads the desktop's maps and the fake's counters. The wants belong to the
// frame they were made in, so a test that looks at several steps asks again before them. Pixels
// pass from a MediaLoaded value to the waiting uploads and from there, band by band, into
// textures.
protocol::Attachment picture(int n) {
    protocol::Attachment attachment;
    attachment.id = id(n);
    attachment.filename = "photo.png";
    attachment.content_type = "image/png";
    attachment.size = 1000;
    return attachment;
}

// Time moves on a little with every reading, as a real clock's does within one step.
class TickingClock final : public Clock {
public:
    explicit TickingClock(std::shared_ptr<kestrion::testing::ManualClock> clock) : clock_(std::move(clock)) {}
    std::chrono::steady_clock::time_point now() const override {
        // Each reading costs 1us of the shared manual clock, so code that measures its own time
        // sees it pass even where no band is filled.
        clock_->advance(1us);
        return clock_->now();
    }
    std::chrono::system_clock::time_point wall_now() const override { return clock_->wall_now(); }

private:
    std::shared_ptr<kestrion::testing::ManualClock> clock_;
};

// What the ticking clock adds within one step, beyond the bands' own time.
constexpr auto clock_ticks_per_step = 50us;

ResultData loaded(int n, std::size_t width, std::size_t height) {
    // Four bytes a pixel: a 10 by 10 picture carries 400 bytes.
    return ResultData::MediaLoaded{id(n), width, height, Bytes(width * height * 4, 0x40)};
}

TEST_F(PictureStep, UploadsStayWithinTheFramesShareAndAlwaysMakeProgress) {
    struct Case {
        const char* name;
        std::chrono::microseconds per_mebibyte;
    };
    const Case cases[] = {{"fast GPU: several bands a frame", 2ms}, {"GPU slower than a frame a band", 40ms}};
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        auto services = world.services();
        // The clock has to be in the services before the desktop is built from them.
        services.clock = std::make_shared<TickingClock>(world.clock);
        desktop = std::make_unique<Desktop>(silent.url(), SigningKey::generate(), services);
        // The fake textures outlive each case's desktop, so the byte count starts again here,
        // while bands are compared by difference below.
        world.textures->filled_bytes = 0;
        world.textures->on_fill = [&](std::size_t bytes) {
            // Multiplying before dividing keeps parts of a mebibyte: half of one at 2ms gives
            // 2000us * 524288 / 1048576 = 1000us, where dividing first would give zero.
            world.clock->advance(one.per_mebibyte * static_cast<long>(bytes) / (1 << 20));
        };
        for (int n = 1; n <= 3; ++n) deliver(loaded(n, 2000, 1500));   // 11.4 MiB each
        int steps = 0;
        // The limit of 1000 turns uploads that stop progressing into a failed size check instead
        // of an endless loop.
        while (desktop->textures.size() < 3 && steps < 1000) {
            const auto before = world.clock->now();
            const auto bands = world.textures->filled_bands;
            desktop->step_pictures();
            ++steps;
            const auto spent = world.clock->now() - before;
            EXPECT_GE(world.textures->filled_bands, bands + 1);
            // The first band of a step may overrun the share by itself, as a slow GPU's does, so
            // the time is held to the limit only when a second band was added.
            if (world.textures->filled_bands > bands + 1) {
                EXPECT_LE(spent, upload_time_per_frame + clock_ticks_per_step);
            }
        }
        EXPECT_EQ(desktop->textures.size(), 3u);
        // 36,000,000 bytes in all, so no band was skipped or sent twice.
        EXPECT_EQ(world.textures->filled_bytes, 3u * 2000 * 1500 * 4);
        EXPECT_GT(steps, 3) << "the uploads were spread over frames";
        EXPECT_TRUE(desktop->pictures.uploads.empty()) << "the pixels go once uploaded";
    }
}

TEST_F(PictureStep, JobsStartInTheOrderAskedAndNeverMoreThanTheBound) {
    // Eight requests must exceed max_picture_jobs, because the last check looks for the picture
    // just past the bound.
    for (int n = 1; n <= 8; ++n) desktop->want_picture(picture(n), PictureNeed::in_view);
    desktop->step_pictures();
    EXPECT_EQ(desktop->media_in_flight.size(), max_picture_jobs);
    for (int n = 1; n <= static_cast<int>(max_picture_jobs); ++n) EXPECT_TRUE(desktop->media_in_flight.contains(id(n)));

    // Once one is answered, the next one asked for starts; the others wait.
    deliver(ResultData::MediaFailed{id(1)});
    // Picture 1 is asked for again too, yet its freed place has to go to the first picture still
    // waiting, not back to the one that failed.
    for (int n = 1; n <= 8; ++n) desktop->want_picture(picture(n), PictureNeed::in_view);
    desktop->step_pictures();
    EXPECT_EQ(desktop->media_in_flight.size(), max_picture_jobs);
    EXPECT_TRUE(desktop->media_in_flight.contains(id(static_cast<int>(max_picture_jobs) + 1)));
}

TEST_F(PictureStep, PicturesNearTheViewWaitWhileTheBudgetIsFull) {
    // A budget of zero counts as full before there is a single texture.
    desktop->pictures.budget_bytes = 0;
    desktop->want_picture(picture(1), PictureNeed::nearby);
    desktop->step_pictures();
    EXPECT_TRUE(desktop->media_in_flight.empty());
    // The same picture, now in view, is fetched although the budget has not changed.
    desktop->want_picture(picture(1), PictureNeed::in_view);
    desktop->step_pictures();
    EXPECT_TRUE(desktop->media_in_flight.contains(id(1)));
}

TEST_F(PictureStep, TexturesOverTheBudgetGoLeastRecentlyWantedFirstAndThoseInViewStay) {
    constexpr std::size_t side = 10, bytes = side * side * 4;
    // Room for two textures, 800 bytes, while three are going to be loaded.
    desktop->pictures.budget_bytes = 2 * bytes;
    // One call stands for one frame: the wants first, then the step that acts on them.
    const auto show = [&](std::initializer_list<int> in_view, std::initializer_list<int> nearby = {}) {
        for (const int n : in_view) desktop->want_picture(picture(n), PictureNeed::in_view);
        for (const int n : nearby) desktop->want_picture(picture(n), PictureNeed::nearby);
        desktop->step_pictures();
    };
    show({1, 2, 3});
    for (int n = 1; n <= 3; ++n) deliver(loaded(n, side, side));
    show({1, 2, 3});
    EXPECT_EQ(desktop->textures.size(), 3u) << "all three are in view: over the budget, but kept";
    EXPECT_EQ(world.textures->live(), 3);

    show({3}, {2});
    // By now picture 1 was last wanted in the second frame, 2 in the third and 3 in this one.
    // Letting go of picture 1 alone brings 1200 bytes down to the 800 allowed.
    show({3});
    EXPECT_EQ(desktop->textures.size(), 2u);
    EXPECT_TRUE(desktop->textures.contains(id(3)));
    EXPECT_TRUE(desktop->textures.contains(id(2))) << "wanted more recently than the first";
    // Counted by the fake itself, so the texture was really released and not just dropped from the
    // desktop's map.
    EXPECT_EQ(world.textures->live(), 2);
    EXPECT_EQ(desktop->pictures.texture_bytes, 2 * bytes);

    // Shown again, the released one is fetched again.
    show({1});
    EXPECT_TRUE(desktop->media_in_flight.contains(id(1)));
}

}  // namespace
}  // namespace kestrion::gui::test
