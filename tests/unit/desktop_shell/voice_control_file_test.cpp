/*
 * Checks the text a voice worker's control file holds and where that file is put. The text comes
 * straight from a VoiceControls value, so it is compared as a table without touching the disk. The
 * path depends on the process's environment, so those tests build a WorkerFolders first and then
 * alter its variables. Asking for a path can itself create the fallback folder or throw.
 */
#include <filesystem>
#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "gui/desktop/voice_control_file.hpp"
#include "protocol/core/error.hpp"
#include "worker_fixture.hpp"

namespace kestrion::gui {
namespace {

using shell_testing::read_file;
using shell_testing::WorkerFolders;

const std::string alice = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const std::string bob = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

TEST(VoiceControlFile, TextOfTheControls) {
    const std::map<std::string, float> none;
    // The map's key order sets the order of the lines, so alice's volume comes before bob's.
    const std::map<std::string, float> two = {{alice, 1.25F}, {bob, 2.0F}};
    const std::map<std::string, float> halves = {{alice, 0.5F}, {bob, 0.1F}};
    struct Case {
        VoiceControls controls;
        const char* text;
    };
    // A null map and an empty one both give no volume lines. Volumes take their short form, 2.0F
    // as "2" and 0.1F as "0.1", and the sound number must survive up to the largest unsigned
    // 64-bit value.
    const Case cases[] = {
        {{false, false, true, &none, 0, 0}, "0 0 1\nsound 0 0\n"},
        {{true, true, false, nullptr, 0, 0}, "1 1 0\nsound 0 0\n"},
        {{false, true, true, &two, 7, 3},
         "0 1 1\nAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA 1.25\n"
         "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB 2\nsound 7 3\n"},
        {{false, false, false, &halves, 18446744073709551615ULL, 255},
         "0 0 0\nAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA 0.5\n"
         "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB 0.1\nsound 18446744073709551615 255\n"},
    };
    for (const auto& test : cases) EXPECT_EQ(voice_control_text(test.controls), test.text);
}

const Uuid channel = *Uuid::parse("0b9f2a4e-3c1d-4e5f-8a7b-6c5d4e3f2a1b");

TEST(VoiceControlFile, LivesInTheRuntimeFolderUnderItsOwnName) {
    WorkerFolders folders;
    EXPECT_EQ(voice_control_file_path(channel),
              folders.runtime_dir() / ("kestrion-voice-" + std::to_string(::getpid()) +
                                       "-0b9f2a4e-3c1d-4e5f-8a7b-6c5d4e3f2a1b.state"));
}

TEST(VoiceControlFile, WithoutARuntimeFolderUsesAPrivateFolderAndRefusesAnOpenOne) {
    WorkerFolders folders;
    ::unsetenv("XDG_RUNTIME_DIR");
    const auto temporary = folders.path() / "tmp";
    std::filesystem::create_directories(temporary);
    ::setenv("TMPDIR", temporary.c_str(), 1);

    const auto path = voice_control_file_path(channel);
    const auto folder = temporary / ("kestrion-" + std::to_string(::getuid()));
    EXPECT_EQ(path.parent_path(), folder);
    struct stat status {};
    // lstat does not follow links, so this looks at the folder's own entry.
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // Another user (or a careless one) could have planted a file in a folder open to others.
    ::chmod(folder.c_str(), 0755);
    EXPECT_THROW(voice_control_file_path(channel), Error);
    // This removes only an empty folder: asking for the path made the folder but no file in it.
    std::filesystem::remove(folder);
    std::filesystem::create_directory_symlink(temporary, folder);
    EXPECT_THROW(voice_control_file_path(channel), Error);
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace kestrion::gui
