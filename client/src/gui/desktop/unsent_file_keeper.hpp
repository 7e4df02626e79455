#pragma once
// The thread that reads and writes the file of unsent messages for one desktop, so that the frame thread
// never waits on its lock or its disk. What it did comes back through the result channel as the jobs'
// results do: the restored records first, then each save in the order asked. A save asked while another
// waits takes its place: only the newest outbox is worth writing.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/desktop/result_data.hpp"

namespace kestrion::gui {

class UnsentMessagesFile;

class UnsentFileKeeper {
public:
    using Deliver = std::function<void(ResultData)>;
    UnsentFileKeeper(std::string server, Deliver deliver);
    UnsentFileKeeper(const UnsentFileKeeper&) = delete;
    UnsentFileKeeper& operator=(const UnsentFileKeeper&) = delete;
    ~UnsentFileKeeper();

    // Adopts the orphans of this server (unsent_messages_file.hpp): UnsentRestored.
    void restore();
    // Writes `mine` as this desktop's records: UnsentSaved. One still waiting gives way to it, and its
    // result never comes.
    void save(std::uint64_t version, std::vector<UnsentMessageRecord> mine);
    // Whether something is queued or being carried out (told or not yet): for tests.
    bool busy() const;
    // Runs what is queued, then ends the thread: its results are in the channel once this returns.
    void stop();
    // After stop: saves `mine` on the calling thread, the close's last word. Gives why it failed.
    std::optional<std::string> save_now(std::vector<UnsentMessageRecord> mine);

private:
    struct Save {
        std::uint64_t version = 0;
        std::vector<UnsentMessageRecord> mine;
    };
    using Task = std::variant<std::monostate, Save>;   // monostate: the restore
    void run();
    ResultData carry_out(Task task);
    UnsentMessagesFile& file();

    std::string server_;
    Deliver deliver_;
    std::unique_ptr<UnsentMessagesFile> file_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool ending_ = false;
    bool carrying_out_ = false;
    std::thread thread_;
};

}  // namespace kestrion::gui
