#include "gui/shell/font_rebuilder.hpp"

#include <limits>
#include <utility>

#include <malloc.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

namespace kestrion::gui {
namespace {

// On the building thread: the whole picture into a texture of the shared context, finished before the
// window's context may draw with it; then the picture goes.
std::unique_ptr<FontTexture> upload_off_the_window(GLFWwindow* context, ImFontAtlas& atlas) {
    glfwMakeContextCurrent(context);
    auto texture = std::make_unique<FontTexture>(atlas);
    texture->upload_rows(std::numeric_limits<std::size_t>::max());
    glFinish();
    glfwMakeContextCurrent(nullptr);
    atlas.ClearTexData();
    return texture;
}

}  // namespace

FontRebuilder::FontRebuilder(RepaintClock& repaint)
    : files_(open_font_files()),
      coverage_(files_),
      demand_([this](char32_t c) { return coverage_.has(c); }),
      repaint_(repaint) {
    add_built_in_ranges(demand_);
    start();
}

FontRebuilder::~FontRebuilder() {
    tell_drawn_characters(nullptr, DrawnReport::none);
    if (build_.valid()) build_.wait();
}

std::optional<RebuiltFonts> FontRebuilder::wait_for_build() {
    if (!build_.valid()) return std::nullopt;
    return build_.get();
}

void FontRebuilder::stop_uploading() {
    if (build_.valid()) build_.wait();
    build_ = {};
    upload_context_ = nullptr;
}

void FontRebuilder::start() {
    build_ = std::async(std::launch::async, [files = files_, request = demand_.take_request(), &repaint = repaint_,
                                             context = upload_context_] {
        RebuiltFonts built{build_fonts(files, request), nullptr};
        release_pages(files);
        if (context != nullptr) built.texture = upload_off_the_window(context, *built.fonts.atlas);
        // What the build freed stays in this thread's malloc arena unless it is given back.
        malloc_trim(0);
        // The loop may be asleep: the swap happens before the frame this asks for.
        repaint.request_now();
        return built;
    });
}

std::optional<RebuiltFonts> FontRebuilder::take_ready(RepaintClock::Clock::time_point now) {
    const DrawnReport report = demand_.after_frame();
    tell_drawn_characters(this, report);
    std::optional<RebuiltFonts> ready;
    const bool building = build_.valid() && build_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    if (build_.valid() && !building) ready = build_.get();
    if (report == DrawnReport::every) {
        // Room was made: a character the screen still shows is taken back after the next frame, before
        // a build leaves it out. That frame may have nothing else to draw.
        repaint_.request_now();
        return ready;
    }
    if (building || !demand_.has_news()) return ready;
    if (now < next_build_) {
        repaint_.request_after(next_build_ - now);
        return ready;
    }
    start();
    next_build_ = now + time_between_builds;
    return ready;
}

}  // namespace kestrion::gui
