/*
 * Sends a local file as one signed POST and decodes the server's record of it. The two public
 * entry points differ only in the path they format; both go through upload_media_to, which parses
 * the reply that upload_file returns. upload_file settles the content type and the name first,
 * then has read_attachment load and hash the file through run_blocking, and only then signs,
 * because the signature needs the hash. The size limit is enforced while reading, so an oversized
 * file fails before a request is built.
 */
#include "api/upload.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "api/request.hpp"
#include "api/run_blocking.hpp"
#include "api/status_error.hpp"
#include "api/utf8.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace {

// Both the first buffer size for anything that is not a regular file and the step by which a full
// buffer grows.
constexpr std::size_t read_chunk_bytes = 1024 * 1024;

struct ContentType {
    std::string_view extension;
    std::string_view type;
};

constexpr ContentType content_types[] = {
    {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},     {"png", "image/png"},
    {"gif", "image/gif"},   {"webp", "image/webp"},     {"txt", "text/plain"},
    {"md", "text/plain"},   {"log", "text/plain"},      {"csv", "text/plain"},
    {"pdf", "application/pdf"}, {"zip", "application/zip"}, {"json", "application/json"},
};
constexpr std::string_view default_content_type = "application/octet-stream";

[[noreturn]] void throw_system_error(int code) { throw Error(std::generic_category().message(code)); }

[[noreturn]] void refuse_size() { throw Error("attachment must be between 1 byte and 32 MiB"); }

// The last component that names something, on the raw bytes of the path: empty and "." components
// are skipped, so trailing slashes and "/." do not hide the name.
std::optional<std::string> last_component(const std::string& path) {
    std::optional<std::string> last;
    std::size_t start = 0;
    // The bound is inclusive because start may equal the size: a trailing slash or an empty path
    // leaves one last empty component, which is skipped. After the final component start is size +
    // 1, which ends the loop.
    while (start <= path.size()) {
        // find gives npos, the largest value, when no slash is left; min turns that into the end
        // of the path.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    // Only a final ".." hides the name: "a/../b" gives "b", while "a/.." gives none, since its
    // real name would need the file system.
    if (!last || *last == "..") return std::nullopt;
    return last;
}

// Owns the open descriptor and closes it on each way out of the reading function, exceptions
// included. Copying is deleted because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        // Throwing from the constructor means the destructor does not run, so close is not called
        // with -1.
        if (fd_ < 0) throw_system_error(errno);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { ::close(fd_); }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string_view attachment_content_type(const std::filesystem::path& file) {
    const auto name = last_component(file.native());
    if (!name) return default_content_type;
    const auto dot = name->rfind('.');
    // A leading dot marks a hidden file and not an extension, so ".png" gets the default type. For
    // "photo." the extension is empty and matches no table entry, with the same result.
    if (dot == std::string::npos || dot == 0) return default_content_type;
    std::string extension = name->substr(dot + 1);
    if (!is_valid_utf8(as_bytes(extension))) return default_content_type;
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& entry : content_types) {
        if (entry.extension == extension) return entry.type;
    }
    return default_content_type;
}

std::optional<std::string> attachment_file_name(const std::filesystem::path& file) {
    return last_component(file.native());
}

AttachmentBody read_attachment(const std::filesystem::path& file) {
    FileDescriptor fd(file);
    struct stat status {};
    // Asks the open descriptor and not the path, so the size belongs to the very file being read
    // even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &status) != 0) throw_system_error(errno);
    std::size_t expected = read_chunk_bytes;
    // For pipes and devices st_size says nothing useful about the content, so they start with one
    // chunk and grow.
    if (S_ISREG(status.st_mode)) {
        // Refuses a large file before allocating for it. The size is only a hint, as the file may
        // change during the read, so the length is checked again at the end.
        if (static_cast<std::uint64_t>(status.st_size) > max_attachment_bytes) refuse_size();
        // One byte more than the size, so reaching the end needs no regrowth.
        expected = static_cast<std::size_t>(status.st_size) + 1;
    }

    // Never more than one byte past the limit: enough to tell "too long" without holding more.
    const std::size_t cap = max_attachment_bytes + 1;
    AttachmentBody body;
    // A file of 10 bytes gets a buffer of 11: the first read can fill 10, and the next has one
    // byte free in which to see the end.
    body.bytes.resize(std::min(cap, expected));
    std::size_t length = 0;
    for (;;) {
        // A full buffer has to grow before the next read: a request for 0 bytes returns 0 and
        // would pass for the end of the file. At the cap the loop stops instead, with a length
        // that is one over the limit.
        if (length == body.bytes.size()) {
            if (length == cap) break;
            body.bytes.resize(std::min(cap, length + read_chunk_bytes));
        }
        const ssize_t got = ::read(fd.get(), body.bytes.data() + length, body.bytes.size() - length);
        if (got < 0) {
            // A signal interrupted the call before it delivered data; the same read is tried
            // again.
            if (errno == EINTR) continue;
            throw_system_error(errno);
        }
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    // Drops the unused tail before hashing, as its zero bytes would otherwise be hashed and sent.
    body.bytes.resize(length);
    if (length == 0 || length > max_attachment_bytes) refuse_size();
    body.hash = blake3_hash(body.bytes);
    return body;
}

// The strings and the path are taken by value and live in the coroutine frame across each
// suspension. client and key are references, so the caller must keep them alive until the upload
// has finished.
boost::asio::awaitable<Bytes> upload_file(const HttpClient& client, const SigningKey& key, std::string base_url,
                                          std::string upload_path, std::filesystem::path file) {
    const std::string_view content_type = attachment_content_type(file);
    const auto name = attachment_file_name(file);
    if (!name || !is_valid_utf8(as_bytes(*name))) throw Error("attachment filename is not valid Unicode");
    if (!is_valid_header_value(*name)) {
        throw Error("attachment filename cannot be sent in a header: it contains a control character");
    }

    // Named first: g++ 12 destroys a closure temporary built inside a co_await expression twice.
    auto read = [file] { return read_attachment(file); };
    AttachmentBody body = co_await run_blocking(std::move(read));

    // The request is signed over the hash alone, and the bytes are moved in afterwards. They must
    // stay exactly those that were hashed.
    HttpRequest request = signed_request(key, Method::post, base_url, upload_path, body.hash);
    request.headers.push_back({"content-type", std::string(content_type)});
    request.headers.push_back({"x-kestrion-filename", *name});
    request.body = std::move(body.bytes);
    HttpResponse response = co_await client.send(std::move(request));
    if (!is_success_status(response.status)) throw status_error(response.status, response.body, response.body_cut);
    co_return std::move(response.body);
}

boost::asio::awaitable<protocol::MediaUploaded> upload_media_to(const HttpClient& client, const SigningKey& key,
                                                                std::string base_url, std::string upload_path,
                                                                std::filesystem::path file) {
    const Bytes reply = co_await upload_file(client, key, std::move(base_url), std::move(upload_path), std::move(file));
    co_return json::from_json_bytes<protocol::MediaUploaded>(reply);
}

// Not a coroutine itself: the path is formatted during the call, and the returned awaitable owns
// the moved strings. The references to client and key pass through to it.
boost::asio::awaitable<protocol::MediaUploaded> upload_media(const HttpClient& client, const SigningKey& key,
                                                             std::string base_url, Uuid channel,
                                                             std::filesystem::path file) {
    return upload_media_to(client, key, std::move(base_url),
                           fmt::format("/api/v1/channels/{}/media", channel.to_string()), std::move(file));
}

boost::asio::awaitable<protocol::MediaUploaded> upload_dm_media(const HttpClient& client, const SigningKey& key,
                                                                std::string base_url, Uuid conversation,
                                                                std::filesystem::path file) {
    return upload_media_to(client, key, std::move(base_url),
                           fmt::format("/api/v1/dms/{}/media", conversation.to_string()), std::move(file));
}

}  // namespace kestrion::api
