#pragma once
// Attachment upload: the file's raw bytes in one signed POST, with its content type and file name in
// headers. The reply is the server's record of the stored attachment.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "api/http_client.hpp"
#include "protocol/core/blake3.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/channel_records.hpp"

namespace kestrion::api {

inline constexpr std::uint64_t max_attachment_bytes = 32ull * 1024 * 1024;

// By the extension of the file's last path component, looked up in ASCII lower case;
// "application/octet-stream" for any other, an empty or no extension.
std::string_view attachment_content_type(const std::filesystem::path& file);

// The last path component as a path library of the usual kind sees it ("a/b/" and "a/b/." name "b");
// none for a root, an empty path or one that ends in "..".
std::optional<std::string> attachment_file_name(const std::filesystem::path& file);

struct AttachmentBody {
    Bytes bytes;
    Blake3Digest hash{};
};

// Reads at most max_attachment_bytes + 1 bytes, so a device, a FIFO or a growing file cannot make the
// client hold more than the limit. Fails with the system's error, or with "attachment must be between
// 1 byte and 32 MiB".
AttachmentBody read_attachment(const std::filesystem::path& file);

// The upload to "/api/v1/channels/{channel}/media".
boost::asio::awaitable<protocol::MediaUploaded> upload_media(const HttpClient& client, const SigningKey& key,
                                                             std::string base_url, Uuid channel,
                                                             std::filesystem::path file);

// The upload to "/api/v1/dms/{conversation}/media".
boost::asio::awaitable<protocol::MediaUploaded> upload_dm_media(const HttpClient& client, const SigningKey& key,
                                                                std::string base_url, Uuid conversation,
                                                                std::filesystem::path file);

// The upload to any upload path. The reply's read error passes on without context. Fails before
// anything is read or sent with "attachment filename is not valid Unicode" (no last path component, or
// one that is not UTF-8) and for a name holding a control character.
boost::asio::awaitable<protocol::MediaUploaded> upload_media_to(const HttpClient& client, const SigningKey& key,
                                                                std::string base_url, std::string upload_path,
                                                                std::filesystem::path file);

// The upload up to the reply: validates the name, reads and hashes the file on a thread, signs and sends.
// Returns the 2xx reply body; a failure status fails with "server returned {}: {}".
boost::asio::awaitable<Bytes> upload_file(const HttpClient& client, const SigningKey& key, std::string base_url,
                                          std::string upload_path, std::filesystem::path file);

}  // namespace kestrion::api
