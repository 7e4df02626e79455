/*
 * Gives tests a throwaway home and points the process's XDG variables into it, so code that looks
 * up its folders finds these. The variables belong to the whole process, so only one WorkerFolders
 * should live at a time, built before whatever reads them.
 */
#pragma once
// A desktop for the worker tests: its own temporary data, config and runtime folders (set in this
// process's environment for the test's length) and the given services.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "gui/desktop/desktop.hpp"
#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"

namespace kestrion::gui::shell_testing {

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty checks that the file exists.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

class WorkerFolders {
public:
    WorkerFolders() {
        std::filesystem::create_directories(runtime_dir());
        // Owner-only access, as a runtime folder is expected to have.
        std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
        ::setenv("XDG_CONFIG_HOME", home_.config_home().c_str(), 1);
        ::setenv("XDG_DATA_HOME", data_home().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_dir().c_str(), 1);
    }
    // A copy's destructor would unset the variables while the first object still needed them.
    WorkerFolders(const WorkerFolders&) = delete;
    WorkerFolders& operator=(const WorkerFolders&) = delete;
    ~WorkerFolders() {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
    }

    std::filesystem::path data_home() const { return home_.path() / "data"; }
    std::filesystem::path runtime_dir() const { return home_.path() / "runtime"; }
    // Only named here, not created, so tests can check who creates it.
    std::filesystem::path log_dir() const { return data_home() / "Kestrion" / "Kestrion" / "data"; }
    std::filesystem::path log_path() const { return log_dir() / "debug.log"; }
    const std::filesystem::path& path() const { return home_.path(); }

private:
    testing::TempHome home_;
};

inline constexpr const char* test_server_url = "http://127.0.0.1:9";

}  // namespace kestrion::gui::shell_testing
