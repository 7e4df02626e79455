#pragma once
// The thread that keeps one desktop's unsent messages on disk (unsent_messages_file.hpp), so that the
// frame thread never waits on a file. It looks at once, then every few seconds: it mends this desktop's
// own files where something else took their place, and takes over what desktops of its server that
// ended left; and it writes each save asked. What it did comes back through the result channel as the
// jobs' results do (UnsentRestored after a look that found something to tell, the first look always;
// UnsentSaved for each save carried out). A save asked while another waits takes its place: only the
// newest outbox is worth writing. Nothing it does waits on another process.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/desktop/result_data.hpp"

namespace kestrion::gui {

class UnsentFileKeeper {
public:
    using Deliver = std::function<void(ResultData)>;
    UnsentFileKeeper(std::string server, Deliver deliver);
    UnsentFileKeeper(const UnsentFileKeeper&) = delete;
    UnsentFileKeeper& operator=(const UnsentFileKeeper&) = delete;
    // Ends the thread without a last save, as finish does.
    ~UnsentFileKeeper();

    // Writes `mine` as this desktop's records (`taken_through`: the last take-over the desktop has taken
    // in): UnsentSaved. One still waiting gives way to it, and its result never comes.
    void save(std::uint64_t version, std::vector<UnsentMessageRecord> mine, std::uint64_t taken_through);
    // From now on the looks take over nothing: a desktop that closes could not show it.
    void stop_taking_over();
    // Whether something is asked or being carried out (told or not yet): for tests.
    bool busy() const;
    // The close's last save: no look after it, and the files let go once it is written. Waits for it at
    // most `bound`, and gives why it failed, or that the disk did not answer by then.
    std::optional<std::string> finish(std::vector<UnsentMessageRecord> mine, std::uint64_t taken_through,
                                      std::chrono::milliseconds bound);

private:
    struct Core;
    static void run(const std::shared_ptr<Core>& core);
    std::optional<std::string> end_thread(std::chrono::milliseconds bound);

    // Shared with the thread, which may outlive the keeper when a disk stops answering.
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

}  // namespace kestrion::gui
