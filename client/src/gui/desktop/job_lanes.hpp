#pragma once
// The desktop's four lanes of jobs, each with its own queue and bound of threads: what the user does
// (sends, changes on the server, joining or leaving a call, answering a control request), the long
// transfers the user starts (uploads, the manual update), the reads (pages, lists, pictures) and the
// background work (the sync, the prefetch, the update check, read marks), and the renewals of what the
// server lets lapse (presence, the voice membership). A server slow to give pages fills the reads lane
// only, uploads of large files fill the transfers lane only, and no read stands before a renewal.
//
// The user's actions come one click at a time, and each must reach the server at once however many
// earlier ones a silent server holds: every one finds a thread of its own (up to a bound only a runaway
// could reach), and the threads a burst started end once it is over.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "gui/desktop/job_pool.hpp"

namespace kestrion::gui {

enum class JobLane : std::uint8_t { user, reads, background, transfers, renewals };

// What the user's own jobs still running as the window closes get, from the close request on, before
// they are cut short: the bound a stopping worker gives its last requests (api/final_requests.hpp).
inline constexpr std::chrono::seconds running_jobs_grace{5};
// Cut short, a job ends as soon as its thread runs again; this only bounds the wait for one that does not.
inline constexpr std::chrono::seconds stopped_jobs_settle{1};

class JobLanes {
public:
    static constexpr std::size_t user_threads = 64;
    static constexpr std::size_t kept_user_threads = 4;
    static constexpr std::size_t transfer_threads = 4;
    static constexpr std::size_t read_threads = 8;
    static constexpr std::size_t background_threads = 4;
    static constexpr std::size_t renewal_threads = 2;

    JobPool& lane(JobLane lane);

    // Drops the queued reads, background jobs and renewals and cuts the running ones short, at once; later ones
    // of these lanes are ignored.
    void cut_reads();
    // Drops every queued job at once and cuts the running reads and background jobs short; the user's
    // own jobs (actions and transfers) may run on until `users_deadline`, then they are cut short too.
    // Waits up to `settle` more for the cut jobs to end. True when none runs any more.
    bool close(std::chrono::steady_clock::time_point users_deadline, std::chrono::milliseconds settle);

private:
    JobPool user_{user_threads, kept_user_threads};
    JobPool transfers_{transfer_threads};
    JobPool reads_{read_threads};
    JobPool background_{background_threads};
    JobPool renewals_{renewal_threads};
};

}  // namespace kestrion::gui
