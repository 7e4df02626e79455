/*
 * Passes glyph orders to a worker thread and finished glyphs back, through two lists under one
 * mutex. order appends and wakes the worker; run takes the whole list, renders it with the mutex
 * released, then appends the results and asks for a repaint. After construction only the worker
 * touches the rasteriser, so that needs no lock.
 */
#include "gui/shell/glyph_patcher.hpp"

#include <utility>

#include "platform/thread_cpu_time.hpp"

namespace kestrion::gui {

GlyphPatcher::GlyphPatcher(FontFiles files, RepaintClock& repaint)
    : rasteriser_(std::move(files)), repaint_(repaint), thread_([this](const std::stop_token& stop) { run(stop); }) {}

GlyphPatcher::~GlyphPatcher() {
    thread_.request_stop();
    wake_.notify_all();
}

void GlyphPatcher::order(const std::vector<GlyphOrder>& glyphs) {
    if (glyphs.empty()) return;
    {
        const std::lock_guard lock(mutex_);
        ordered_.insert(ordered_.end(), glyphs.begin(), glyphs.end());
    }
    wake_.notify_one();
}

bool GlyphPatcher::busy() {
    const std::lock_guard lock(mutex_);
    // rendering_ covers the time when a batch has left ordered_ but is not yet in done_.
    return rendering_ || !ordered_.empty() || !done_.empty();
}

std::vector<LooseGlyph> GlyphPatcher::take_done() {
    const std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
}

std::chrono::nanoseconds GlyphPatcher::take_cost() {
    const std::lock_guard lock(mutex_);
    return std::exchange(cost_, {});
}

void GlyphPatcher::run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    // A stop ends the wait but not the work: the predicate still decides, so orders already queued
    // are rendered before the thread ends and can be joined.
    while (wake_.wait(lock, stop, [this] { return !ordered_.empty(); })) {
        const std::vector<GlyphOrder> work = std::exchange(ordered_, {});
        rendering_ = true;
        lock.unlock();
        const auto began = platform::thread_cpu_time();
        std::vector<LooseGlyph> rendered;
        // A character without a glyph is skipped, so fewer glyphs can come back than were ordered.
        for (const GlyphOrder& each : work)
            if (auto glyph = rasteriser_.glyph(each.character, each.style)) {
                glyph->typed = each.typed;
                rendered.push_back(std::move(*glyph));
            }
        const auto cost = platform::thread_cpu_time() - began;
        lock.lock();
        for (auto& glyph : rendered) done_.push_back(std::move(glyph));
        rendering_ = false;
        cost_ += cost;
        // The loop may be asleep: the glyphs go in before the frame this asks for.
        repaint_.request_now();
    }
}

}  // namespace kestrion::gui
