#pragma once
// Starts the desktop's workers: the running executable again, through platform::ChildProcess. Their exits are
// watched on one io_context of ours that the UI thread polls, so an exit check never blocks a frame; a
// handle that is dropped unreaped is still reaped there, so no worker stays a zombie.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/desktop/process_spawner.hpp"

namespace boost::asio {
class io_context;
}

namespace kestrion::gui {

class WorkerSpawner final : public ProcessSpawner {
public:
    // `executable` replaces our own (tests start stand-ins). Ours is the file this process runs, not the
    // path it was started from: once an upgrade has renamed a new version over that path, workers are
    // still of the desktop's version. `worker_ended` is called from another thread as a worker ends
    // (its own end, which its output, held open by a child of its own, may outlast): the desktop then
    // looks at it.
    explicit WorkerSpawner(std::optional<std::filesystem::path> executable = std::nullopt,
                           std::function<void()> worker_ended = {});
    ~WorkerSpawner() override;

    std::unique_ptr<ChildHandle> spawn(const SpawnRequest& request) override;

private:
    std::filesystem::path program_;
    // What a worker shows as its command (argv[0]): the path the desktop was started from.
    std::string argument_zero_;
    std::function<void()> worker_ended_;
    std::shared_ptr<boost::asio::io_context> io_;
};

}  // namespace kestrion::gui
