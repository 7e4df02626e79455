#pragma once
// Starts the desktop's workers: our own executable again, through platform::ChildProcess. Their exits are
// watched on one io_context of ours that the UI thread polls, so an exit check never blocks a frame; a
// handle that is dropped unreaped is still reaped there, so no worker stays a zombie.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "gui/desktop/process_spawner.hpp"

namespace boost::asio {
class io_context;
}

namespace kestrion::gui {

class WorkerSpawner final : public ProcessSpawner {
public:
    // `executable` replaces our own (tests start stand-ins). `output_ended` is called from another
    // thread when a worker's output ends, which is when it exits: the desktop then looks at it.
    explicit WorkerSpawner(std::optional<std::filesystem::path> executable = std::nullopt,
                           std::function<void()> output_ended = {});
    ~WorkerSpawner() override;

    std::unique_ptr<ChildHandle> spawn(const SpawnRequest& request) override;

private:
    std::optional<std::filesystem::path> executable_;
    std::function<void()> output_ended_;
    std::shared_ptr<boost::asio::io_context> io_;
};

}  // namespace kestrion::gui
