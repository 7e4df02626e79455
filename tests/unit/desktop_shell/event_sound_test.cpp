#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/shell/canberra_sound.hpp"
#include "support/temp_home.hpp"
#include "worker_fixture.hpp"

namespace kestrion::gui {
namespace {

using shell_testing::read_file;
using shell_testing::WorkerFolders;
using shell_testing::write_file;
using ::testing::HasSubstr;

// Only ends a hung test: the sound fails within its call.
constexpr std::chrono::seconds log_entry_patience{60};
constexpr std::chrono::milliseconds log_entry_poll{20};

// What the process writes to its standard error while this lives.
class TerminalCapture {
public:
    explicit TerminalCapture(std::filesystem::path path) : path_(std::move(path)) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    TerminalCapture(const TerminalCapture&) = delete;
    TerminalCapture& operator=(const TerminalCapture&) = delete;
    ~TerminalCapture() { restore(); }

    std::string text() {
        restore();
        return read_file(path_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    std::filesystem::path path_;
    int saved_ = -1;
};

// Where ALSA finds no device, the event sound leaves ALSA's own message in the debug log, and nothing on
// the terminal the desktop was started from.
TEST(EventSound, WhatALSASaysWhereItFindsNoDeviceGoesToTheDebugLog) {
    WorkerFolders folders;
    testing::TempDirectory sound_setup;
    const auto no_devices = sound_setup.path() / "asound.conf";
    write_file(no_devices, "");
    ::setenv("ALSA_CONFIG_PATH", no_devices.c_str(), 1);
    // The ALSA back end whatever sound server this machine runs.
    ::setenv("CANBERRA_DRIVER", "alsa", 1);

    TerminalCapture terminal(sound_setup.path() / "terminal.txt");
    std::string log;
    {
        CanberraSound sound;
        sound.play();
        const auto deadline = std::chrono::steady_clock::now() + log_entry_patience;
        while ((log = read_file(folders.log_path())).find("Unknown PCM default") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(log_entry_poll);
    }
    EXPECT_EQ(terminal.text(), "");
    EXPECT_THAT(log, HasSubstr("] event sound: ALSA lib pcm.c:"));
    EXPECT_THAT(log, HasSubstr("(snd_pcm_open_noupdate) Unknown PCM default\n"));
    ::unsetenv("CANBERRA_DRIVER");
    ::unsetenv("ALSA_CONFIG_PATH");
}

}  // namespace
}  // namespace kestrion::gui
