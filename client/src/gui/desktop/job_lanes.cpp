#include "gui/desktop/job_lanes.hpp"

#include "api/final_requests.hpp"

namespace kestrion::gui {

static_assert(running_jobs_grace == kestrion::api::final_requests_limit,
              "closing gives running jobs the bound a stopping worker gives its last requests");

JobPool& JobLanes::lane(JobLane lane) {
    switch (lane) {
        case JobLane::user:
            return user_;
        case JobLane::background:
            return background_;
        case JobLane::reads:
            break;
    }
    return reads_;
}

bool JobLanes::close(std::chrono::milliseconds grace, std::chrono::milliseconds settle) {
    JobPool* const pools[] = {&user_, &reads_, &background_};
    for (JobPool* pool : pools) pool->close();
    const auto all_idle_by = [&](std::chrono::steady_clock::time_point deadline) {
        bool idle = true;
        for (JobPool* pool : pools) idle = pool->wait_until_idle(deadline) && idle;
        return idle;
    };
    if (all_idle_by(std::chrono::steady_clock::now() + grace)) return true;
    for (JobPool* pool : pools) pool->give_up_running();
    return all_idle_by(std::chrono::steady_clock::now() + settle);
}

}  // namespace kestrion::gui
