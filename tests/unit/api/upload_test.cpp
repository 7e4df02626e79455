#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "api/upload.hpp"
#include "protocol/core/error.hpp"
#include "support/temp_home.hpp"

namespace kestrion::api {
namespace {

using kestrion::testing::TempDirectory;

TEST(AttachmentContentType, ExtensionTable) {
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        {"photo.jpg", "image/jpeg"},        {"photo.JPG", "image/jpeg"},       {"a/b/photo.jpeg", "image/jpeg"},
        {"x.png", "image/png"},             {"x.gif", "image/gif"},            {"x.webp", "image/webp"},
        {"notes.txt", "text/plain"},        {"notes.Md", "text/plain"},        {"run.log", "text/plain"},
        {"table.csv", "text/plain"},        {"paper.pdf", "application/pdf"},  {"bundle.zip", "application/zip"},
        {"data.JSON", "application/json"},  {"archive.tar.gz", "application/octet-stream"},
        {"README", "application/octet-stream"}, {".profile", "application/octet-stream"},
        {"file.", "application/octet-stream"},  {"dir.png/", "image/png"},
        {"photo.j\xFFg", "application/octet-stream"}, {"photo.JP\xC3\x89G", "application/octet-stream"},
        {"/", "application/octet-stream"},  {"a/..", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(attachment_content_type(c.path), c.type) << c.path;
}

TEST(AttachmentFileName, LastComponent) {
    struct Case {
        const char* path;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"photo.jpg", "photo.jpg"},  {"/tmp/a/photo.jpg", "photo.jpg"}, {"a/b/", "b"},       {"a/b/.", "b"},
        {"./x", "x"},                {"r\xC3\xA9sum\xC3\xA9.pdf", "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"/", std::nullopt},         {"", std::nullopt},                {".", std::nullopt}, {"a/..", std::nullopt},
        {"..", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(attachment_file_name(c.path), c.name) << c.path;
}

class ReadAttachment : public ::testing::Test {
protected:
    TempDirectory directory{"kestrion-attachment-"};

    std::filesystem::path sized_file(const char* name, std::uint64_t size) {
        const auto path = directory.path() / name;
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, size);
        return path;
    }

    static std::string failure(const std::filesystem::path& path) {
        try {
            read_attachment(path);
        } catch (const Error& error) {
            return error.what();
        }
        return "<read>";
    }
};

constexpr const char* size_error = "attachment must be between 1 byte and 32 MiB";

TEST_F(ReadAttachment, SizeLimitsAreInclusive) {
    EXPECT_EQ(read_attachment(sized_file("one", 1)).bytes.size(), 1u);
    EXPECT_EQ(read_attachment(sized_file("limit", max_attachment_bytes)).bytes.size(), max_attachment_bytes);
    EXPECT_EQ(failure(sized_file("empty", 0)), size_error);
    EXPECT_EQ(failure(sized_file("over", max_attachment_bytes + 1)), size_error);
    // Sparse: refused from its size, never read.
    EXPECT_EQ(failure(sized_file("huge", 64ull << 30)), size_error);
}

TEST_F(ReadAttachment, HashIsOfTheWholeFile) {
    const auto path = directory.path() / "abc";
    std::ofstream(path, std::ios::binary) << "abc";
    const auto body = read_attachment(path);
    EXPECT_EQ(body.hash, blake3_hash(as_bytes("abc")));
}

// A FIFO has no size to test: reading stops one byte past the limit, however much the writer offers.
TEST_F(ReadAttachment, EndlessFifoStopsOneBytePastTheLimit) {
    // The writer learns that the reader gave up from EPIPE, as the client itself would.
    ::signal(SIGPIPE, SIG_IGN);
    const auto path = directory.path() / "fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        const std::vector<char> chunk(1 << 20, 'f');
        // Until the reader gives up and the pipe breaks.
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::close(fd);
    });
    EXPECT_EQ(failure(path), size_error);
    writer.join();
}

TEST_F(ReadAttachment, SystemErrorsPassOn) {
    EXPECT_EQ(failure(directory.path() / "missing"), "No such file or directory");
    EXPECT_EQ(failure(directory.path()), "Is a directory");
}

}  // namespace
}  // namespace kestrion::api
