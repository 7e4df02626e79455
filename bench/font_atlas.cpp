// The font atlas the desktop builds on its building thread, from the Debian fonts: with nothing extra,
// and with 12,000 extra characters (the glyph budget) met in names (every style) or in messages (the
// body style only), a few emoji among them so the atlas is RGBA as it is in a real channel. Prints the
// build time, the atlas's size and its bytes as uploaded; the window uploads it in bands of 4 MB, one a
// frame. Also the cost of finding the fallback faces, and of noting a long-poll answer of 100 CJK
// messages, done once as it arrives.
#include <benchmark/benchmark.h>

#include <string>

#include <imgui.h>

#include "gui/shell/fonts.hpp"
#include "gui/text/font_coverage.hpp"
#include "gui/text/font_fallback.hpp"
#include "gui/text/font_files.hpp"
#include "gui/text/glyph_demand.hpp"

namespace kestrion::gui {
namespace {

constexpr char32_t first_ideograph = 0x4E00;
constexpr char32_t first_emoji = 0x1F600;
constexpr int emoji_count = 40;
constexpr int answer_messages = 100;
constexpr int message_characters = 60;

const FontFiles& font_files() {
    static const FontFiles files = open_font_files();
    return files;
}

GlyphRequest extra_characters(int count, bool in_names) {
    GlyphRequest request;
    auto& characters = in_names ? request.every_style : request.body_only;
    for (int i = 0; i < emoji_count && count > 0; ++i) characters.push_back(first_emoji + static_cast<char32_t>(i));
    for (int i = emoji_count; i < count; ++i) characters.push_back(first_ideograph + static_cast<char32_t>(i));
    return request;
}

void report_size(benchmark::State& state, const BuiltFonts& built) {
    const ImFontAtlas& atlas = *built.atlas;
    const int bytes_per_pixel = atlas.TexPixelsUseColors ? 4 : 1;
    state.counters["width"] = atlas.TexWidth;
    state.counters["height"] = atlas.TexHeight;
    state.counters["texture_MB"] =
        static_cast<double>(atlas.TexWidth) * atlas.TexHeight * bytes_per_pixel / (1024.0 * 1024.0);
}

void BM_FontAtlasBuild(benchmark::State& state) {
    const GlyphRequest extra = extra_characters(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        BuiltFonts built = build_fonts(font_files(), extra);
        state.PauseTiming();
        report_size(state, built);
        built = {};
        state.ResumeTiming();
    }
    state.SetLabel(state.range(1) != 0 ? "in names" : "in messages");
}

void BM_GlyphDemandNotesAnswer(benchmark::State& state) {
    const FontCoverage coverage(font_files());
    std::string answer[answer_messages];
    for (int m = 0; m < answer_messages; ++m)
        for (int c = 0; c < message_characters; ++c) {
            const auto character = first_ideograph + static_cast<char32_t>((m * message_characters + c) % 3000);
            char bytes[3] = {static_cast<char>(0xE0 | (character >> 12)), static_cast<char>(0x80 | ((character >> 6) & 0x3F)),
                             static_cast<char>(0x80 | (character & 0x3F))};
            answer[m].append(bytes, sizeof bytes);
        }
    GlyphDemand demand([&](char32_t c) { return coverage.has(c); });
    add_built_in_ranges(demand, font_files());
    for (auto _ : state)
        for (const std::string& message : answer) demand.note(message, GlyphUse::body);
}

// Done once as the window opens, beside the first atlas's build.
void BM_FallbackFontsFound(benchmark::State& state) {
    std::size_t faces = 0;
    for (auto _ : state) faces = FallbackFonts::find_installed()->faces().size();
    state.counters["faces"] = static_cast<double>(faces);
}

BENCHMARK(BM_FallbackFontsFound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontAtlasBuild)->Args({0, 1})->Args({12000, 1})->Args({12000, 0})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GlyphDemandNotesAnswer)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrion::gui

BENCHMARK_MAIN();
