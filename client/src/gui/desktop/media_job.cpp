// Attachment pictures: one job per attachment fetches its bytes and decodes them off the UI thread
// (picture_memory.cpp decides which and when).
// Every failure becomes MediaFailed, so a broken picture never reaches the status line.
#include <algorithm>

#include "api/endpoint_paths.hpp"
#include "api/upload.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/picture/picture.hpp"

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;

// What the server lists as the attachment's size, when the open conversation holds it. The download
// reads no more than that, and never more than an upload may be.
template <typename Message>
std::uint64_t download_bound(const std::vector<Message>& messages, const Uuid& attachment) {
    for (const auto& message : messages) {
        if (message.attachment && message.attachment->id == attachment) {
            return std::clamp<std::uint64_t>(message.attachment->size, 1, rest::max_attachment_bytes);
        }
    }
    return rest::max_attachment_bytes;
}

}  // namespace

void Desktop::load_media(const Uuid& attachment, bool direct_message) {
    if (textures.contains(attachment) || failed_media.contains(attachment) || picture_pending(attachment)) return;
    if (!media_in_flight.insert(attachment).second) return;

    const std::uint64_t bound =
        direct_message ? download_bound(dm_messages.records(), attachment) : download_bound(messages.records(), attachment);
    std::string path = direct_message ? rest::paths::dm_media(attachment) : rest::paths::media(attachment);
    task([attachment, bound, path = std::move(path)](const rest::HttpClient& client, const SigningKey& key,
                                                     const std::string& base_url) -> ResultData {
        try {
            Bytes bytes;
            run_on_own_runtime([&]() -> boost::asio::awaitable<void> {
                bytes = co_await rest::request_bytes_at_most(client, key, rest::Method::get, base_url, path, bound);
            });
            DecodedPicture picture = decode_picture(bytes);
            return ResultData::MediaLoaded{attachment, picture.width, picture.height, std::move(picture.rgba)};
        } catch (...) {
            return ResultData::MediaFailed{attachment};
        }
    });
}

}  // namespace kestrion::gui
