// A job on a thread of its own asks for the frame that takes its result once that result is there: the
// frame loop, woken, finds it ready rather than sleeping on with it.
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "gui/shell/repaint_clock.hpp"
#include "gui/shell/woken_job.hpp"

namespace kestrion::gui {
namespace {

TEST(WokenJob, ItsResultIsReadyWhenItWakesTheLoop) {
    std::optional<WokenJob<int>> job;
    std::promise<bool> ready_when_woken;
    RepaintClock repaint([&] { ready_when_woken.set_value(job->ready()); });
    repaint.start_waking();
    std::promise<void> go;
    job.emplace(repaint, [started = go.get_future()] {
        started.wait();   // until the job is in place for the wake to ask
        return 7;
    });
    go.set_value();
    EXPECT_TRUE(ready_when_woken.get_future().get());
    EXPECT_EQ(job->get(), 7);
}

}  // namespace
}  // namespace kestrion::gui
