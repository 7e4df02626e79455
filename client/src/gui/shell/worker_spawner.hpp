#pragma once
// Starts the desktop's workers: our own executable again, through platform::ChildProcess. Their exits are
// watched on one io_context of ours that the UI thread polls, so an exit check never blocks a frame; a
// handle that is dropped unreaped is still reaped there, so no worker stays a zombie.

#include <filesystem>
#include <memory>
#include <optional>

#include "gui/desktop/process_spawner.hpp"

namespace boost::asio {
class io_context;
}

namespace kestrion::gui {

class WorkerSpawner final : public ProcessSpawner {
public:
    // `executable` replaces our own (tests start stand-ins).
    explicit WorkerSpawner(std::optional<std::filesystem::path> executable = std::nullopt);
    ~WorkerSpawner() override;

    std::unique_ptr<ChildHandle> spawn(const SpawnRequest& request) override;

private:
    std::optional<std::filesystem::path> executable_;
    std::shared_ptr<boost::asio::io_context> io_;
};

}  // namespace kestrion::gui
