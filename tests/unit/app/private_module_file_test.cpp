// The private copy of the desktop module: which folders may hold it, and that it is made, written and
// let go of in the one folder that was checked, even while the way to that folder is re-pointed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/module_file.hpp"
#include "app/private_folder.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::app {
namespace {

namespace fs = std::filesystem;

constexpr uid_t another_user = 65534;   // nobody
constexpr int repointed_runs = 2000;

class PrivateModuleFileTest : public ::testing::Test {
protected:
    PrivateModuleFileTest() {
        std::string pattern = (fs::temp_directory_path() / "kestrion-private-folder-XXXXXX").string();
        base_ = ::mkdtemp(pattern.data());
    }
    ~PrivateModuleFileTest() override { fs::remove_all(base_); }

    fs::path folder(const std::string& name, mode_t mode) {
        const auto path = base_ / name;
        fs::create_directories(path);
        ::chmod(path.c_str(), mode);
        return path;
    }

    // What opening `path` says: "ok", or the error with the test's folder written as "BASE".
    std::string opened(const fs::path& path, MissingFolder missing = MissingFolder::refuse) {
        try {
            const PrivateFolder folder(path, missing);
            return "ok";
        } catch (const Error& error) {
            std::string message = error.what();
            for (auto at = message.find(base_.string()); at != std::string::npos; at = message.find(base_.string()))
                message.replace(at, base_.string().size(), "BASE");
            return message;
        }
    }

    fs::path base_;
};

std::string descriptor_target(int fd) { return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(); }

std::string contents(int fd) {
    std::string read(64, '\0');
    const auto length = ::pread(fd, read.data(), read.size(), 0);
    read.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return read;
}

TEST_F(PrivateModuleFileTest, FoldersOnAWayNoOneElseCanChange) {
    folder("private", 0700);
    folder("open", 0777);
    folder("group", 0770);
    folder("open-way/inside", 0700);
    ::chmod((base_ / "open-way").c_str(), 0777);
    folder("sticky", 01777);
    folder("private/real", 0700);
    fs::create_directory_symlink(base_ / "private/real", base_ / "private/link");
    fs::create_directory_symlink("../private/real", base_ / "open/link");
    fs::create_directory_symlink("../private/real", base_ / "sticky/link");
    fs::create_directory_symlink("../private/./real/..", base_ / "private/dots");
    fs::create_directory_symlink("loop", base_ / "private/loop");
    std::ofstream(base_ / "private/file") << "x";
    struct Case {
        const char* what;
        std::string path;
        MissingFolder missing;
        std::string opened;
    };
    const Case cases[] = {
        {"a private folder", "private", MissingFolder::refuse, "ok"},
        {"open to everyone", "open", MissingFolder::refuse, "BASE/open is not a private folder of this user"},
        {"open to its group", "group", MissingFolder::refuse, "BASE/group is not a private folder of this user"},
        {"a private folder inside an open one", "open-way/inside", MissingFolder::refuse,
         "BASE/open-way/inside: BASE/open-way can be changed by another user"},
        {"a link in a private folder", "private/link", MissingFolder::refuse, "ok"},
        {"a link in a folder open to everyone", "open/link", MissingFolder::refuse,
         "BASE/open/link: BASE/open can be changed by another user"},
        // There others may add names of their own, but not replace this user's.
        {"this user's link in a sticky folder", "sticky/link", MissingFolder::refuse, "ok"},
        {"a link back up the way", "private/dots", MissingFolder::refuse, "ok"},
        {"a link to itself", "private/loop", MissingFolder::refuse, "BASE/private/loop: Too many levels of symbolic links"},
        {"a file", "private/file", MissingFolder::refuse, "BASE/private/file is not a folder"},
        {"a missing folder", "private/missing", MissingFolder::refuse, "BASE/private/missing: No such file or directory"},
        {"a missing folder that is made", "private/made", MissingFolder::create, "ok"},
        {"inside a missing folder", "private/none/made", MissingFolder::create,
         "BASE/private/none: No such file or directory"},
        {"a missing folder is not made where others may replace it", "open/made", MissingFolder::create,
         "BASE/open/made: No such file or directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(opened(base_ / c.path, c.missing), c.opened) << c.what;
    EXPECT_EQ(fs::status(base_ / "private/made").permissions(), fs::perms::owner_all);
    EXPECT_EQ(opened("relative/path"), "relative/path is not an absolute path");

    if (::geteuid() != 0) return;   // only root can give a folder to another user
    folder("theirs", 0700);
    ASSERT_EQ(::chown((base_ / "theirs").c_str(), another_user, another_user), 0);
    EXPECT_EQ(opened(base_ / "theirs"), "BASE/theirs is not a private folder of this user");
    folder("theirs-too/mine", 0700);
    ASSERT_EQ(::chown((base_ / "theirs-too").c_str(), another_user, another_user), 0);
    EXPECT_EQ(opened(base_ / "theirs-too/mine"), "BASE/theirs-too/mine: BASE/theirs-too can be changed by another user");
}

TEST_F(PrivateModuleFileTest, TheCopyHasNoNameAndHoldsTheBytes) {
    const auto parent = folder("parent", 0700);
    const std::string bytes = "\x7F" "ELF and the rest";
    const PrivateFolder opened(parent, MissingFolder::refuse);
    const int fd = private_module_file(opened, {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    EXPECT_EQ(contents(fd), bytes);
    const auto target = descriptor_target(fd);
    EXPECT_TRUE(target.starts_with((parent / "kestrion-desktop-").string())) << target;
    EXPECT_TRUE(target.ends_with("/kestrion-desktop.so (deleted)")) << target;
    EXPECT_TRUE(fs::is_empty(parent));
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    struct stat status {};
    ASSERT_EQ(::fstat(fd, &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ::close(fd);
}

// The way to the parent is a link that a thread points at a private folder and at one open to everyone,
// back and forth, as another user could were the link in a folder of theirs: every copy is made in the
// folder that was checked, or none is made.
TEST_F(PrivateModuleFileTest, ARepointedParentNeverReceivesTheCopy) {
    const auto holder = folder("holder", 0700);
    const auto mine = folder("mine", 0700);
    const auto theirs = folder("theirs", 0777);
    fs::create_directory_symlink(mine, holder / "parent");
    std::atomic<bool> done = false;
    std::thread repointing([&] {
        for (bool to_theirs = true; !done; to_theirs = !to_theirs) {
            fs::remove(holder / "next");
            fs::create_directory_symlink(to_theirs ? theirs : mine, holder / "next");
            fs::rename(holder / "next", holder / "parent");
        }
    });
    const std::string bytes = "module";
    int made = 0;
    int refused = 0;
    for (int run = 0; run < repointed_runs; ++run) {
        try {
            const PrivateFolder opened(holder / "parent", MissingFolder::refuse);
            const int fd = private_module_file(opened, {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
            const auto target = descriptor_target(fd);
            EXPECT_TRUE(target.starts_with((mine / "kestrion-desktop-").string())) << target;
            EXPECT_EQ(contents(fd), bytes);
            ::close(fd);
            ++made;
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), ((holder / "parent").string() + " is not a private folder of this user").c_str());
            ++refused;
        }
    }
    done = true;
    repointing.join();
    EXPECT_EQ(made + refused, repointed_runs);
    EXPECT_TRUE(fs::is_empty(mine));
    EXPECT_TRUE(fs::is_empty(theirs));
}

}  // namespace
}  // namespace kestrion::app
