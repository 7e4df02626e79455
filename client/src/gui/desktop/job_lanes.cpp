/*
 * Sorts jobs into separate pools and shuts these down in two groups. Closing stops the user's
 * queues, cuts the other pools at once, and lets the user's running jobs go on until a deadline.
 * Whatever was cut then shares one settling time.
 */
#include "gui/desktop/job_lanes.hpp"

#include "api/final_requests.hpp"

namespace kestrion::gui {

static_assert(running_jobs_grace == kestrion::api::final_requests_limit,
              "closing gives the user's running jobs the bound a stopping worker gives its last requests");

JobPool& JobLanes::lane(JobLane lane) {
    switch (lane) {
        case JobLane::user:
            return user_;
        case JobLane::transfers:
            return transfers_;
        case JobLane::background:
            return background_;
        case JobLane::renewals:
            return renewals_;
        case JobLane::reads:
            break;
    }
    // The reads lane lands here, as would a value outside the enum.
    return reads_;
}

void JobLanes::cut_reads() {
    for (JobPool* pool : {&reads_, &background_, &renewals_}) {
        pool->close();
        pool->give_up_running();
    }
}

bool JobLanes::close(std::chrono::steady_clock::time_point users_deadline, std::chrono::milliseconds settle) {
    JobPool* const users[] = {&user_, &transfers_};
    JobPool* const others[] = {&reads_, &background_, &renewals_};
    for (JobPool* pool : users) pool->close();
    // What only reads is of no use once the window closes: cut short at once, not waited for.
    cut_reads();
    // Both pools share one absolute deadline: the second gets only what the first has left.
    for (JobPool* pool : users) {
        if (!pool->wait_until_idle(users_deadline)) pool->give_up_running();
    }
    const auto settled_by = std::chrono::steady_clock::now() + settle;
    bool idle = true;
    // The wait stands before the &&, so each pool is waited for even after another has timed out.
    for (JobPool* pool : users) idle = pool->wait_until_idle(settled_by) && idle;
    for (JobPool* pool : others) idle = pool->wait_until_idle(settled_by) && idle;
    return idle;
}

}  // namespace kestrion::gui
