#include "gui/views/window_tiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <utility>

namespace kestrion::gui {
namespace {

// Within this much two ways of tiling cut the windows' heights alike.
constexpr float cut_tolerance = 1.0F;
// Past this many windows (far more than the desktop has) they go in one column, unweighed.
constexpr std::size_t most_windows_weighed = 12;

// The heights a column of windows (top down, in their order) gets out of `height`, and the gap
// between them.

struct ColumnShare {
    std::vector<float> heights;
    std::vector<bool> folded;
    int folds = 0;
    float cut = 0;   // how much of their own heights the windows do not get
    float gap = tile_gap;
};

ColumnShare share_column(std::span<const TiledWindow> column, float height) {
    const std::size_t count = column.size();
    ColumnShare share{std::vector<float>(count, 0.0F), std::vector<bool>(count, false)};
    const auto least = [&](std::size_t index) {
        return std::min(column[index].height, std::max(shortest_tile, column[index].title));
    };
    const float gaps = tile_gap * static_cast<float>(count - 1);
    float needed = gaps;
    for (std::size_t index = 0; index < count; ++index) needed += least(index);
    // Those that took their place in the order longest ago fold first; the last never does.
    for (std::size_t index = 0; index + 1 < count && needed > height; ++index) {
        share.folded[index] = true;
        needed += column[index].title - least(index);
        ++share.folds;
    }
    // A room too short even for that keeps the title bars of the folded ones together.
    if (needed > height) share.gap = 0;
    float left = height - share.gap * static_cast<float>(count - 1);
    std::vector<std::size_t> open;
    for (std::size_t index = 0; index < count; ++index) {
        if (share.folded[index]) {
            share.heights[index] = column[index].title;
            left -= column[index].title;
        } else {
            open.push_back(index);
        }
    }
    // The shortest first: each takes its own height or an even share of what is left, whichever is less,
    // so that what a short window leaves goes to the taller ones. Whole points, which the toolkit keeps.
    std::stable_sort(open.begin(), open.end(),
                     [&](std::size_t a, std::size_t b) { return column[a].height < column[b].height; });
    for (std::size_t taken = 0; taken < open.size(); ++taken) {
        const std::size_t index = open[taken];
        const float even = std::floor(left / static_cast<float>(open.size() - taken));
        const float given = std::max(std::min(column[index].height, even), 0.0F);
        share.heights[index] = given;
        share.cut += column[index].height - given;
        left -= given;
    }
    return share;
}

}  // namespace

Tiling tile_windows(std::span<const TiledWindow> windows, const Box& room, float gap) {
    const std::size_t count = windows.size();
    Tiling tiling{std::vector<Box>(count), std::vector<bool>(count, false)};
    if (count == 0) return tiling;
    const auto width_of = [&](std::size_t index) { return std::min(windows[index].width, room.width); };
    // Every way of cutting the order into columns: bit `i` of `cuts` starts a column after window `i`.
    struct Choice {
        std::uint32_t cuts = 0;
        std::vector<ColumnShare> columns;
        std::vector<float> widths;
        float across = 0;
    };
    std::optional<Choice> best;
    const auto better = [](const Choice& a, const Choice& b) {
        const auto sums = [](const Choice& choice) {
            int folds = 0;
            float cut = 0;
            for (const ColumnShare& column : choice.columns) {
                folds += column.folds;
                cut += column.cut;
            }
            return std::pair{folds, cut};
        };
        const auto [a_folds, a_cut] = sums(a);
        const auto [b_folds, b_cut] = sums(b);
        if (a_folds != b_folds) return a_folds < b_folds;
        if (std::fabs(a_cut - b_cut) > cut_tolerance) return a_cut < b_cut;
        return a.columns.size() < b.columns.size();
    };
    const std::uint32_t ways = count > most_windows_weighed ? 1U : std::uint32_t{1} << (count - 1);
    for (std::uint32_t cuts = 0; cuts < ways; ++cuts) {
        Choice choice{cuts};
        std::size_t first = 0;
        for (std::size_t index = 0; index < count; ++index) {
            const bool ends_column = index + 1 == count || ((cuts >> index) & 1U) != 0;
            if (!ends_column) continue;
            const std::span<const TiledWindow> column = windows.subspan(first, index + 1 - first);
            float widest = 0;
            for (std::size_t member = first; member <= index; ++member) widest = std::max(widest, width_of(member));
            choice.widths.push_back(widest);
            choice.columns.push_back(share_column(column, room.height));
            first = index + 1;
        }
        choice.across = std::accumulate(choice.widths.begin(), choice.widths.end(), 0.0F) +
                        gap * static_cast<float>(choice.widths.size() - 1);
        if (choice.columns.size() > 1 && choice.across > room.width) continue;
        if (!best || better(choice, *best)) best = std::move(choice);
    }
    float x = room.x + std::clamp(room.width - best->across, 0.0F, gap);
    std::size_t index = 0;
    for (std::size_t column = 0; column < best->columns.size(); ++column) {
        const ColumnShare& share = best->columns[column];
        float y = room.y;
        for (std::size_t member = 0; member < share.heights.size(); ++member, ++index) {
            tiling.boxes[index] = {x, y, width_of(index), share.heights[member]};
            tiling.folded[index] = share.folded[member];
            y += share.heights[member] + share.gap;
        }
        x += best->widths[column] + gap;
    }
    return tiling;
}

}  // namespace kestrion::gui
