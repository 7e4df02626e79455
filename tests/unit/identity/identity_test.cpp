/*
 * Checks how load_or_create turns a path into a signing key: it makes the file on a first start,
 * reuses it later, and throws without altering what is there when the content or the kind of file
 * is wrong. The fixture names a separate folder for each test; a test first prepares the path, or
 * leaves it absent, then calls load_or_create and looks at the path again. Two tests use child
 * processes: one because a failure there could hang or exhaust memory, the other because it races
 * several first starts against each other.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "identity/identity.hpp"
#include "protocol/core/base64.hpp"
#include "support/child_limits.hpp"

namespace kestrion {
namespace {

class IdentityFile : public ::testing::Test {
protected:
    // The process id and the test name keep parallel runs apart. Nothing is created here, so a
    // test that does not prepare the path also requires load_or_create to make the missing parent
    // folders.
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("kestrion-identity-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::path path = root / "Kestrion" / "Kestrion" / "config" / "identity.json";

    void TearDown() override { std::filesystem::remove_all(root); }

    void write(const std::string& content) {
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before load_or_create opens it.
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string read() const {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
};

TEST_F(IdentityFile, FirstStartCreatesAPrivateFileThatLaterStartsReuse) {
    const SigningKey created = load_or_create(path);
    const std::string content = read();
    // 11 opening characters, 43 of secret and 2 closing ones make 56. A 32-byte seed has 256 bits,
    // which at 6 bits a character takes 43 characters without padding.
    ASSERT_EQ(content.size(), 56u);
    EXPECT_EQ(content.substr(0, 11), "{\"secret\":\"");
    EXPECT_EQ(content.substr(54), "\"}");
    EXPECT_EQ(base64url_decode(content.substr(11, 43)).size(), 32u);

    struct stat metadata {};
    ASSERT_EQ(::stat(path.c_str(), &metadata), 0);
    // The mask drops the file type bits that st_mode also carries; what remains must be read and
    // write for the owner alone.
    EXPECT_EQ(metadata.st_mode & 0777, 0600u);

    EXPECT_EQ(load_or_create(path).public_key(), created.public_key());
    EXPECT_EQ(read(), content);
    // Nothing but the identity is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST_F(IdentityFile, KnownSeedGivesItsRfc8032PublicKey) {
    // RFC 8032 section 7.1, test 1.
    const Bytes seed = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
                        0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
    // The extra member has to be tolerated, and finding it again after the load shows that the
    // file was not rewritten in a form that drops it.
    write("{\"secret\":\"" + base64url_encode(seed) + "\",\"note\":\"kept\"}");
    const SigningKey key = load_or_create(path);
    EXPECT_EQ(key.public_key_text(), base64url_encode(Bytes{
        0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a,
        0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6, 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a}));
    EXPECT_NE(read().find("\"note\":\"kept\""), std::string::npos);
}

TEST_F(IdentityFile, DamagedFilesFailAndAreLeftUntouched) {
    const std::string seed43 = base64url_encode(Bytes(32, 7));
    // The byte 0xfb starts with the bits 111110, which is 62: `-` in the URL alphabet but `+` in
    // the standard one, so that entry is wrong by its alphabet alone. Seeds of 31 and 33 bytes
    // encode to 42 and 44 characters. The last entry is 56 bytes of valid identity plus 71,680
    // spaces.
    const std::string damaged[] = {
        "",
        "   \n",
        "[]",
        "{\"secret\":\"" + seed43 + "\"} x",
        "{\"other\":1}",
        "{\"secret\":\"" + seed43 + "\",\"secret\":\"" + seed43 + "\"}",
        "{\"secret\":7}",
        "{\"secret\":\"" + seed43 + "=\"}",
        "{\"secret\":\"" + base64url_encode(Bytes(32, 0xfb)).replace(0, 1, "+") + "\"}",
        "{\"secret\":\"" + base64url_encode(Bytes(31, 1)) + "\"}",
        "{\"secret\":\"" + base64url_encode(Bytes(33, 1)) + "\"}",
        "{\"secret\":\"" + seed43 + "\"}" + std::string(70 * 1024, ' '),  // valid, but far too large
    };
    for (const auto& content : damaged) {
        SCOPED_TRACE(content);
        write(content);
        EXPECT_ANY_THROW(load_or_create(path));
        // Throwing is not enough: writing a fresh identity over a damaged file would destroy
        // whatever could still be recovered from it.
        EXPECT_EQ(read(), content);
    }
}

TEST_F(IdentityFile, AFolderInItsPlaceReportsTheSystemsError) {
    std::filesystem::create_directories(path);
    try {
        load_or_create(path);
        FAIL() << "accepted";
    } catch (const std::exception& error) {
        // The last part is the system's own wording for EISDIR, so the message names both the path
        // and the cause.
        EXPECT_EQ(std::string(error.what()), "cannot read " + path.string() + ": Is a directory");
    }
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// A FIFO would hold every start up for good, a device would be read without end: both fail at once
// with the path, and stay as they are. Each runs in a child process with an alarm and a memory cap.
TEST_F(IdentityFile, AFifoOrADeviceInItsPlaceFailsAtOnce) {
    struct Case {
        const char* name;
        bool fifo;  // else a link to /dev/zero
    };
    for (const Case entry : {Case{"a FIFO", true}, Case{"a link to /dev/zero", false}}) {
        SCOPED_TRACE(entry.name);
        // The FIFO from the first round would make create_symlink fail. remove_all deletes a link
        // itself and does not follow it to the device.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(path.parent_path());
        if (entry.fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink("/dev/zero", path);
        }
        // The child answers through its exit code: 0 for the exact message, 1 for another one, 2
        // if loading returned. Being killed by the alarm is not a normal exit, so it fails the
        // check too.
        EXPECT_EXIT(
            {
                kestrion::testing::limit_this_child(20, 256 * 1024 * 1024);
                try {
                    load_or_create(path);
                } catch (const std::exception& error) {
                    std::_Exit(std::string(error.what()) == "cannot read " + path.string() + ": is not a regular file"
                                   ? 0
                                   : 1);
                }
                std::_Exit(2);
            },
            ::testing::ExitedWithCode(0), "");
        // symlink_status does not follow the link; plain status would report the character device
        // behind it.
        EXPECT_EQ(std::filesystem::symlink_status(path).type(),
                  entry.fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink);
    }
}

TEST_F(IdentityFile, WrongSeedLengthIsInvalidIdentity) {
    write("{\"secret\":\"" + base64url_encode(Bytes(31, 1)) + "\"}");
    try {
        load_or_create(path);
        FAIL() << "accepted";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "invalid identity");
    }
}

TEST_F(IdentityFile, ConcurrentFirstStartsEndWithOneIdentity) {
    constexpr int processes = 8;
    int pipes[processes][2];
    pid_t children[processes];
    for (int i = 0; i < processes; ++i) {
        ASSERT_EQ(::pipe(pipes[i]), 0);
        children[i] = ::fork();
        // The child must leave through _exit: returning would carry it on into the parent's loop
        // and checks, and a normal exit would run the parent's cleanup handlers a second time.
        if (children[i] == 0) {
            std::string text;
            try {
                text = load_or_create(path).public_key_text();
            } catch (const std::exception& error) {
                text = std::string("error: ") + error.what();
            }
            (void)!::write(pipes[i][1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(pipes[i][1]);
    }
    std::set<std::string> keys;
    for (int i = 0; i < processes; ++i) {
        char buffer[256] = {};
        // One read is enough, since a write this short reaches the pipe in one piece. The parent
        // has closed its own write end, so a child that dies silently gives end of file and an
        // empty string instead of blocking here.
        const ssize_t size = ::read(pipes[i][0], buffer, sizeof buffer - 1);
        ::close(pipes[i][0]);
        ::waitpid(children[i], nullptr, 0);
        // Error texts go into the same set as keys, so one failing child makes a second entry. If
        // all fail alike, the length check below is there to catch it.
        keys.insert(std::string(buffer, size > 0 ? static_cast<std::size_t>(size) : 0));
    }
    ASSERT_EQ(keys.size(), 1u) << *keys.begin();
    EXPECT_EQ(keys.begin()->size(), 43u) << *keys.begin();
    // A later start must find the key the children reported, which ties their answers to what the
    // file finally holds.
    EXPECT_EQ(load_or_create(path).public_key_text(), *keys.begin());
}

}  // namespace
}  // namespace kestrion
