/*
 * Checks uploads from a file on disk: the headers derived from its name, the size limits, and the
 * refusals made before anything is sent. SetUp creates a server and keeps the id of one of its
 * channels, and the two helpers write the files to upload. Successful uploads are checked against
 * both the server's log and the returned attachment. Refused ones must leave the number of logged
 * requests unchanged, and the last test scripts a bad status and an undecodable reply.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "api/server_endpoints.hpp"
#include "api/upload.hpp"
#include "api_fixture.hpp"
#include "protocol/core/base64.hpp"
#include "support/temp_home.hpp"

namespace kestrion::api {
namespace {

using testing::ApiTest;
using testing::failure_of;
using testing::logged_header;
using testing::run_async;

class Upload : public ApiTest {
protected:
    kestrion::testing::TempDirectory files{"kestrion-upload-"};
    // Filled in by SetUp before each test. The direct message test also uses it as the id in its
    // path.
    Uuid channel;

    // Takes the first channel listed for the new server, so it relies on a server being created
    // with at least one.
    void SetUp() override {
        const auto created = run_async(create_server(client, key, server.base_url(), {"Files", "Me"}));
        channel = run_async(list_channels(client, key, server.base_url(), created.id)).front().id;
    }

    // Binary mode writes the content byte for byte, and the temporary stream closes the file
    // before the path is returned.
    std::filesystem::path file(const std::string& name, std::string_view content) {
        const auto path = files.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Creates an empty file and stretches it, so a file at the limit needs no buffer of that size
    // in the test. The added bytes read as zeros.
    std::filesystem::path sized(const std::string& name, std::uint64_t size) {
        const auto path = file(name, "");
        std::filesystem::resize_file(path, size);
        return path;
    }
};

TEST_F(Upload, ContentTypeAndFileNameHeaders) {
    struct Case {
        const char* name;
        const char* type;
    };
    // The rows cover how the extension is chosen: letter case is ignored, and only the part after
    // the last dot counts, so archive.tar.gz is judged by gz. A name with no dot, one with only a
    // leading dot and one ending in a dot all fall back to application/octet-stream.
    const Case cases[] = {
        {"photo.JPG", "image/jpeg"},
        {"scan.jpeg", "image/jpeg"},
        {"icon.png", "image/png"},
        {"loop.gif", "image/gif"},
        {"still.webp", "image/webp"},
        {"notes.Md", "text/plain"},
        {"a.txt", "text/plain"},
        {"b.log", "text/plain"},
        {"c.csv", "text/plain"},
        {"paper.pdf", "application/pdf"},
        {"bundle.zip", "application/zip"},
        {"data.JSON", "application/json"},
        {"archive.tar.gz", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {".profile", "application/octet-stream"},
        {"file.", "application/octet-stream"},
        {"r\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93.pdf", "application/pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto uploaded = run_async(upload_media(client, key, server.base_url(), channel, file(c.name, "content")));
        const auto entry = last_request();
        EXPECT_EQ(entry["target"], "/api/v1/channels/" + channel.to_string() + "/media");
        EXPECT_EQ(entry["signature"], "ok");
        EXPECT_EQ(logged_header(entry, "content-type"), c.type);
        // UTF-8 bytes as they are: no percent-encoding, no quoting.
        EXPECT_EQ(logged_header(entry, "x-kestrion-filename"), c.name);
        EXPECT_EQ(base64_decode(entry["body_base64"].get<std::string>()), Bytes(as_bytes("content").begin(), as_bytes("content").end()));
        EXPECT_EQ(uploaded.attachment.filename, c.name);
        EXPECT_EQ(uploaded.attachment.size, 7u);
    }
}

TEST_F(Upload, ExactlyThirtyTwoMebibytesAndOneByteMore) {
    // The upper limit is inclusive: a file of exactly max_attachment_bytes is accepted.
    const auto uploaded =
        run_async(upload_media(client, key, server.base_url() + "//", channel, sized("limit.bin", max_attachment_bytes)));
    EXPECT_EQ(uploaded.attachment.size, max_attachment_bytes);
    EXPECT_EQ(last_request()["target"], "/api/v1/channels/" + channel.to_string() + "/media");
    // Counted after the accepted upload, so any further entry must come from the refused files
    // below.
    const std::size_t before = requests().size();

    const char* size_error = "attachment must be between 1 byte and 32 MiB";
    // One byte too many and no bytes at all share one message, as it states both ends of the
    // range.
    for (const auto& path : {sized("over.bin", max_attachment_bytes + 1), sized("empty.bin", 0)}) {
        const auto chain = failure_of(upload_media(client, key, server.base_url(), channel, path));
        ASSERT_EQ(chain.size(), 1u);
        EXPECT_EQ(chain[0], size_error);
    }
    EXPECT_EQ(requests().size(), before);
}

// Nothing is read or sent for a name that cannot stand in a header, or a path that names no file.
TEST_F(Upload, RefusedBeforeSending) {
    struct Case {
        std::filesystem::path path;
        const char* error;
    };
    // Has to outlive the table, whose rows keep pointers into this string.
    const std::string control_error = "attachment filename cannot be sent in a header: it contains a control character";
    // The badly named files really exist, so their refusal comes from the name and not from a
    // failed open. The byte FF can never occur in UTF-8, and a path ending in ".." gets the same
    // message. The last two have usable names and fail with the system's own error text.
    const Case cases[] = {
        {file("evil\r\nx-kestrion-key: forged.txt", "x"), control_error.c_str()},
        {file("line\nfeed.txt", "x"), control_error.c_str()},
        {file("ctrl\x01.txt", "x"), control_error.c_str()},
        {file("bad\xFF.txt", "x"), "attachment filename is not valid Unicode"},
        {files.path() / "..", "attachment filename is not valid Unicode"},
        {files.path() / "missing.txt", "No such file or directory"},
        {files.path(), "Is a directory"},
    };
    // SetUp has already sent requests, so the test compares counts instead of expecting an empty
    // log.
    const std::size_t before = requests().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto chain = failure_of(upload_media(client, key, server.base_url(), channel, c.path));
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain[0], c.error);
    }
    EXPECT_EQ(requests().size(), before);
}

TEST_F(Upload, FailureStatusAndUnreadableReply) {
    const std::string path = "/api/v1/dms/" + channel.to_string() + "/media";
    // The scripted fault answers this path, so no direct message conversation has to be created
    // first.
    server.set_faults({{{"method", "POST"}, {"path", path}, {"status", 413}, {"body", "too big"}}});
    auto chain = failure_of(upload_dm_media(client, key, server.base_url(), channel, file("a.txt", "x")));
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0], "server returned 413 Content Too Large: too big");

    // The reply's read error passes on without "invalid server response".
    server.set_faults({{{"method", "POST"}, {"path", path}, {"status", 200}, {"body", "{}"}}});
    // The body {} is two characters long, so the missing field is reported at column 2, its
    // closing brace.
    chain = failure_of(upload_dm_media(client, key, server.base_url(), channel, file("a.txt", "x")));
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0], "missing field `attachment` at line 1 column 2");
}

}  // namespace
}  // namespace kestrion::api
