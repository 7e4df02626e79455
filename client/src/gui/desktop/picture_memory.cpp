// The picture step of each frame: uploads, job starts and texture releases, within the bounds of
// picture_memory.hpp.
#include <algorithm>
#include <span>

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {
namespace {

constexpr std::size_t rgba_bytes = 4;

bool loadable(const protocol::Attachment& attachment) {
    return !attachment.expired && attachment.content_type.starts_with("image/");
}

}  // namespace

bool Desktop::picture_pending(const Uuid& media) const {
    return media_in_flight.contains(media) ||
           std::any_of(pictures.uploads.begin(), pictures.uploads.end(),
                       [&media](const PictureUpload& upload) { return upload.media == media; });
}

void Desktop::want_picture(const protocol::Attachment& attachment, PictureNeed need) {
    if (!loadable(attachment) || failed_media.contains(attachment.id)) return;
    auto& use = pictures.use[attachment.id];
    use.last_wanted = pictures.frame;
    if (need == PictureNeed::in_view) use.last_in_view = pictures.frame;
    if (textures.contains(attachment.id) || picture_pending(attachment.id)) return;
    if (need == PictureNeed::nearby && pictures.texture_bytes >= pictures.budget_bytes) return;
    pictures.wanted.push_back({attachment.id, screen.is_dm(), need});
    // The next frame starts the job; without one on its way nothing else may ask for that frame.
    if (media_in_flight.size() + pictures.uploads.size() < max_picture_jobs) services.gui->request_repaint();
}

void Desktop::step_pictures() {
    ++pictures.frame;
    upload_picture_bands();
    start_wanted_picture_jobs();
    release_unused_textures();
    pictures.wanted.clear();
    if (!pictures.uploads.empty()) services.gui->request_repaint();
}

void Desktop::upload_picture_bands() {
    const auto& clock = *services.clock;
    const auto started = clock.now();
    // The first band of a frame always goes, so even a GPU slower than the frame's share makes progress.
    for (bool first = true; !pictures.uploads.empty(); first = false) {
        if (!first && clock.now() - started + pictures.band_time > upload_time_per_frame) break;
        auto& upload = pictures.uploads.front();
        const std::size_t row_bytes = upload.width * rgba_bytes;
        const std::size_t rows = std::min(std::max<std::size_t>(upload_band_bytes / row_bytes, 1),
                                          upload.height - upload.rows_done);
        const auto band_started = clock.now();
        try {
            if (!upload.texture)
                upload.texture = services.textures->create_texture("attachment-" + upload.media.to_string(),
                                                                   upload.width, upload.height);
            services.textures->fill_rows(*upload.texture, upload.rows_done,
                                         std::span(upload.rgba).subspan(upload.rows_done * row_bytes, rows * row_bytes));
        } catch (const std::exception&) {
            failed_media.insert(upload.media);
            pictures.uploads.pop_front();
            continue;
        }
        // A band that took long counts at once; the expectation comes down slowly after it.
        const auto took = clock.now() - band_started;
        pictures.band_time = std::max(took, pictures.band_time - pictures.band_time / 8);
        upload.rows_done += rows;
        if (upload.rows_done < upload.height) continue;

        auto& use = pictures.use[upload.media];
        pictures.texture_bytes -= use.bytes;
        use.bytes = upload.rgba.size();
        pictures.texture_bytes += use.bytes;
        textures[upload.media] = std::move(upload.texture);
        pictures.uploads.pop_front();
    }
}

void Desktop::start_wanted_picture_jobs() {
    for (const auto& wanted : pictures.wanted) {
        if (media_in_flight.size() + pictures.uploads.size() >= max_picture_jobs) return;
        if (wanted.need == PictureNeed::nearby && pictures.texture_bytes >= pictures.budget_bytes) continue;
        if (picture_pending(wanted.media)) continue;
        load_media(wanted.media, wanted.direct_message);
    }
}

void Desktop::release_unused_textures() {
    if (pictures.texture_bytes <= pictures.budget_bytes) return;
    // The ones in view when the view last drew stay; the others go, those wanted longest ago first.
    const std::uint64_t last_drawn = pictures.frame - 1;
    std::vector<std::pair<std::uint64_t, Uuid>> candidates;
    for (const auto& [media, use] : pictures.use)
        if (use.bytes > 0 && use.last_in_view < last_drawn) candidates.emplace_back(use.last_wanted, media);
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& one, const auto& other) { return one.first < other.first; });
    for (const auto& [last_wanted, media] : candidates) {
        if (pictures.texture_bytes <= pictures.budget_bytes) return;
        pictures.texture_bytes -= pictures.use[media].bytes;
        pictures.use.erase(media);
        textures.erase(media);
    }
}

}  // namespace kestrion::gui
