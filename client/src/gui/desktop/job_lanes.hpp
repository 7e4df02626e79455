#pragma once
// The desktop's three lanes of jobs, each with its own queue and bound of threads: what the user does
// (sends, uploads, changes on the server, joining or leaving a call, answering a control request), the
// reads (pages, lists, pictures) and the background work (the sync, the prefetch, the update check,
// read marks). A server slow to give pages fills the reads lane only.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "gui/desktop/job_pool.hpp"

namespace kestrion::gui {

enum class JobLane : std::uint8_t { user, reads, background };

// What jobs still running as the window closes get before they are cut short: the bound a stopping
// worker gives its last requests (api/final_requests.hpp).
inline constexpr std::chrono::seconds running_jobs_grace{5};
// Cut short, a job ends as soon as its thread runs again; this only bounds the wait for one that does not.
inline constexpr std::chrono::seconds stopped_jobs_settle{1};

class JobLanes {
public:
    // The user's actions come one by one; a few uploads of large files must still leave room for a send.
    static constexpr std::size_t user_threads = 8;
    static constexpr std::size_t read_threads = 8;
    static constexpr std::size_t background_threads = 4;

    JobPool& lane(JobLane lane);

    // Drops every queued job at once, waits up to `grace` for the running ones, then asks them to give
    // up and waits up to `settle` more. True when none runs any more.
    bool close(std::chrono::milliseconds grace, std::chrono::milliseconds settle);

private:
    JobPool user_{user_threads};
    JobPool reads_{read_threads};
    JobPool background_{background_threads};
};

}  // namespace kestrion::gui
