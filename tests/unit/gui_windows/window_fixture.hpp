#pragma once
// A desktop with fake processes under a temporary home and runtime folder, for the tables of the
// windows' actions: children the test ends by hand, and the arguments each worker was started with.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"

namespace kestrion::gui {

using testing::FakeChild;

// A child whose exit check itself fails.
class UnreadableChild final : public ChildHandle {
public:
    long id() const override { return 7; }
    void kill() override {}
    platform::ExitStatus terminate(std::chrono::milliseconds) override { return platform::ExitStatus(0); }
    platform::ExitStatus wait() override { return platform::ExitStatus(0); }
    std::optional<platform::ExitStatus> try_wait() override { throw Error("cannot check"); }
    bool write_stdin(std::string_view) override { return false; }
    void close_stdin() override {}
};

struct Child {
    std::shared_ptr<FakeChild::Record> record = std::make_shared<FakeChild::Record>();
    std::unique_ptr<ChildHandle> handle() const { return std::make_unique<FakeChild>(1, record); }
    void exit() const { record->running = false; }
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class WindowActions : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", home.config_home().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        std::filesystem::create_directories(runtime_dir());
        std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime_dir().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::path runtime_dir() const { return home.path() / "runtime"; }
    // The arguments of the n-th spawned worker after "--server URL".
    std::vector<std::string> worker_arguments(std::size_t index) const {
        const auto& arguments = world.spawner->spawned.at(index).request.arguments;
        EXPECT_GE(arguments.size(), 2u);
        EXPECT_EQ(arguments[0], "--server");
        EXPECT_EQ(arguments[1], server_url);
        return {arguments.begin() + 2, arguments.end()};
    }
    static constexpr const char* server_url = "http://127.0.0.1:9";

    Desktop make_desktop() { return Desktop(server_url, SigningKey::generate(), world.services()); }

    testing::TempHome home;
    testing::FakeWorld world;
};

}  // namespace kestrion::gui
