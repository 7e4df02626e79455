#include "gui/shell/font_rebuilder.hpp"

#include <utility>

namespace kestrion::gui {

FontRebuilder::FontRebuilder(RepaintClock& repaint)
    : files_(open_font_files()),
      coverage_(files_),
      demand_([this](char32_t c) { return coverage_.has(c); }),
      repaint_(repaint) {
    add_built_in_ranges(demand_);
    start();
}

FontRebuilder::~FontRebuilder() {
    if (build_.valid()) build_.wait();
}

std::optional<BuiltFonts> FontRebuilder::wait_for_build() {
    if (!build_.valid()) return std::nullopt;
    return build_.get();
}

void FontRebuilder::start() {
    build_ = std::async(std::launch::async, [files = files_, request = demand_.take_request(), &repaint = repaint_] {
        BuiltFonts built = build_fonts(files, request);
        release_pages(files);
        // The loop may be asleep: the swap happens before the frame this asks for.
        repaint.request_now();
        return built;
    });
}

std::optional<BuiltFonts> FontRebuilder::take_ready(RepaintClock::Clock::time_point now) {
    std::optional<BuiltFonts> ready;
    if (build_.valid()) {
        if (build_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return ready;
        ready = build_.get();
    }
    if (!demand_.has_news()) return ready;
    if (now < next_build_) {
        repaint_.request_after(next_build_ - now);
        return ready;
    }
    start();
    next_build_ = now + time_between_builds;
    return ready;
}

}  // namespace kestrion::gui
