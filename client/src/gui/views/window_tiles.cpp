#include "gui/views/window_tiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <utility>

namespace kestrion::gui {
namespace {

// Within this much two ways of tiling give the newest window alike.
constexpr float cut_tolerance = 1.0F;
// Within this much two ways of tiling show as much of the windows' areas (a window whole counts one).
constexpr float shown_tolerance = 0.01F;
// Up to this many windows every way of putting them in columns is weighed; up to the next, only
// columns of windows next to each other in the order; past it (far more than the desktop has) they go
// in one column, unweighed.
constexpr std::size_t most_windows_grouped = 7;
constexpr std::size_t most_windows_weighed = 12;
// The theme's scroll bar, which a window narrowed below its own width shows across its bottom.
constexpr float narrowed_scroll_bar = 8.0F;

float least_of(const TiledWindow& window) {
    return std::min(window.height, std::max({shortest_tile, window.title, window.least}));
}

// The heights a column of windows (top down, in their order) gets out of `height`, and the gap
// between them; `newest_last`: its last window is the one opened or brought forward last.
struct ColumnShare {
    std::vector<float> heights;
    std::vector<bool> folded;
    int folds = 0;
    float newest_cut = 0;   // how much of its own height the newest window does not get
    float gap = tile_gap;
};

ColumnShare share_column(std::span<const TiledWindow> column, float height, bool newest_last) {
    const std::size_t count = column.size();
    ColumnShare share{std::vector<float>(count, 0.0F), std::vector<bool>(count, false)};
    const std::size_t last = count - 1;
    const auto wanted = [&](std::size_t index) {
        return newest_last && index == last ? column[index].height : least_of(column[index]);
    };
    float needed = tile_gap * static_cast<float>(last);
    for (std::size_t index = 0; index < count; ++index) needed += wanted(index);
    // Those that took their place in the order longest ago fold first; one that keeps a safety control
    // in view folds for no window's own height, only where the column has no room for the least of
    // each; the last never does.
    const float newest_spare = newest_last ? column[last].height - least_of(column[last]) : 0.0F;
    std::vector<std::size_t> folding(last);
    std::iota(folding.begin(), folding.end(), std::size_t{0});
    std::stable_partition(folding.begin(), folding.end(), [&](std::size_t index) { return column[index].least <= 0; });
    for (const std::size_t index : folding) {
        const bool keeps_safety = column[index].least > 0;
        if (needed - (keeps_safety ? newest_spare : 0.0F) <= height) continue;
        share.folded[index] = true;
        needed += column[index].title - least_of(column[index]);
        ++share.folds;
    }
    // One folded before a window that keeps a safety control had to fold too may have room again.
    for (std::size_t index = last; index-- > 0;) {
        const float unfolded = needed - column[index].title + least_of(column[index]);
        if (!share.folded[index] || unfolded > height) continue;
        share.folded[index] = false;
        needed = unfolded;
        --share.folds;
    }
    // A room too short even for that keeps the title bars of the folded ones together.
    float least_needed = tile_gap * static_cast<float>(last);
    for (std::size_t index = 0; index < count; ++index)
        least_needed += share.folded[index] ? column[index].title : least_of(column[index]);
    if (least_needed > height) share.gap = 0;
    float left = height - share.gap * static_cast<float>(last);
    std::vector<std::size_t> open;
    for (std::size_t index = 0; index < count; ++index) {
        if (share.folded[index]) {
            share.heights[index] = column[index].title;
            left -= column[index].title;
        } else {
            open.push_back(index);
        }
    }
    // The newest takes its own height, less what the others need for their title bars and a few rows.
    float newest = 0;
    if (newest_last) {
        open.pop_back();
        float others = 0;
        for (const std::size_t index : open) others += least_of(column[index]);
        newest = std::max(std::min(column[last].height, std::floor(left - others)), 0.0F);
        left -= newest;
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
        left -= given;
    }
    if (newest_last) {
        // What the others leave goes to it too.
        share.heights[last] = std::min(column[last].height, newest + std::max(std::floor(left), 0.0F));
        share.newest_cut = column[last].height - share.heights[last];
    }
    return share;
}

// The widths of columns whose own widths are `own` and least widths `least`, side by side in `across`
// with `gap` between them: their own where they fit, else each narrowed to one width as far as its
// least allows; nothing where even their least widths do not fit.
std::optional<std::vector<float>> column_widths(const std::vector<float>& own, const std::vector<float>& least,
                                                float across, float gap) {
    const float gaps = gap * static_cast<float>(own.size() - 1);
    const float room = across - gaps;
    if (std::accumulate(own.begin(), own.end(), 0.0F) <= room) return own;
    if (own.size() == 1 || std::accumulate(least.begin(), least.end(), 0.0F) > room) return std::nullopt;
    // The widest give way first, down to one level where all fit.
    const auto total_at = [&](float level) {
        float total = 0;
        for (std::size_t index = 0; index < own.size(); ++index) total += std::max(least[index], std::min(own[index], level));
        return total;
    };
    float low = 0;
    float high = *std::max_element(own.begin(), own.end());
    for (int step = 0; step < 32; ++step) {
        const float middle = (low + high) / 2;
        (total_at(middle) <= room ? low : high) = middle;
    }
    std::vector<float> widths;
    for (std::size_t index = 0; index < own.size(); ++index)
        widths.push_back(std::floor(std::max(least[index], std::min(own[index], low))));
    return widths;
}

// Every way of putting `count` windows in columns that keep their order: for each window, its column.
std::vector<std::vector<std::size_t>> groupings(std::size_t count) {
    std::vector<std::vector<std::size_t>> all;
    if (count > most_windows_weighed) {
        all.emplace_back(count, 0);
        return all;
    }
    if (count > most_windows_grouped) {
        // Columns of windows next to each other: bit `i` starts a column after window `i`.
        for (std::uint32_t cuts = 0; cuts < (std::uint32_t{1} << (count - 1)); ++cuts) {
            std::vector<std::size_t> columns(count, 0);
            for (std::size_t index = 1; index < count; ++index)
                columns[index] = columns[index - 1] + ((cuts >> (index - 1)) & 1U);
            all.push_back(std::move(columns));
        }
        return all;
    }
    // Each window goes in a column of those before it or starts the next.
    std::vector<std::size_t> columns(count, 0);
    const auto extend = [&](const auto& self, std::size_t index, std::size_t used) -> void {
        if (index == count) {
            all.push_back(columns);
            return;
        }
        for (std::size_t column = 0; column <= used; ++column) {
            columns[index] = column;
            self(self, index + 1, std::max(used, column + 1));
        }
    };
    columns[0] = 0;
    extend(extend, 1, 1);
    return all;
}

}  // namespace

Tiling tile_windows(std::span<const TiledWindow> windows, const Box& room, float gap) {
    const std::size_t count = windows.size();
    Tiling tiling{std::vector<Box>(count), std::vector<bool>(count, false)};
    if (count == 0) return tiling;
    const auto width_of = [&](std::size_t index) { return std::min(windows[index].width, room.width); };
    const auto narrowest_of = [&](std::size_t index) {
        const float narrowest = windows[index].narrowest;
        return narrowest > 0 ? std::min(narrowest, width_of(index)) : width_of(index);
    };
    struct Choice {
        std::vector<std::vector<std::size_t>> members;   // per column, its windows top down
        std::vector<ColumnShare> columns;
        std::vector<float> widths;
        float newest_cut = 0;
        int folds = 0;
        float shown = 0;   // of each window the part of its own area shown, added up
    };
    const auto better = [](const Choice& a, const Choice& b) {
        if (std::fabs(a.newest_cut - b.newest_cut) > cut_tolerance) return a.newest_cut < b.newest_cut;
        if (a.folds != b.folds) return a.folds < b.folds;
        if (std::fabs(a.shown - b.shown) > shown_tolerance) return a.shown > b.shown;
        return a.columns.size() < b.columns.size();
    };
    std::optional<Choice> best;
    for (const std::vector<std::size_t>& grouping : groupings(count)) {
        Choice choice;
        choice.members.resize(*std::max_element(grouping.begin(), grouping.end()) + 1);
        for (std::size_t index = 0; index < count; ++index) choice.members[grouping[index]].push_back(index);
        std::vector<float> own;
        std::vector<float> least;
        for (const std::vector<std::size_t>& members : choice.members) {
            float widest = 0;
            float narrowest = 0;
            for (const std::size_t member : members) {
                widest = std::max(widest, width_of(member));
                narrowest = std::max(narrowest, narrowest_of(member));
            }
            own.push_back(widest);
            least.push_back(narrowest);
        }
        std::optional<std::vector<float>> widths = column_widths(own, least, room.width, gap);
        if (!widths) continue;
        choice.widths = std::move(*widths);
        for (std::size_t column = 0; column < choice.members.size(); ++column) {
            const std::vector<std::size_t>& members = choice.members[column];
            std::vector<TiledWindow> stacked;
            for (const std::size_t member : members) {
                TiledWindow window = windows[member];
                // Narrowed, it shows a scroll bar below its rows.
                if (choice.widths[column] < width_of(member))
                    window.height = std::min(window.height + narrowed_scroll_bar, room.height);
                stacked.push_back(window);
            }
            ColumnShare share = share_column(stacked, room.height, members.back() == count - 1);
            choice.newest_cut += share.newest_cut;
            choice.folds += share.folds;
            for (std::size_t at = 0; at < members.size(); ++at) {
                if (share.folded[at]) continue;
                const TiledWindow& window = windows[members[at]];
                const float width = std::min(width_of(members[at]), choice.widths[column]);
                const float area = width_of(members[at]) * window.height;
                choice.shown += area > 0 ? width * share.heights[at] / area : 1.0F;
            }
            choice.columns.push_back(std::move(share));
        }
        if (!best || better(choice, *best)) best = std::move(choice);
    }
    const float across = std::accumulate(best->widths.begin(), best->widths.end(), 0.0F) +
                         gap * static_cast<float>(best->widths.size() - 1);
    float x = room.x + std::clamp(room.width - across, 0.0F, gap);
    for (std::size_t column = 0; column < best->columns.size(); ++column) {
        const ColumnShare& share = best->columns[column];
        float y = room.y;
        for (std::size_t at = 0; at < share.heights.size(); ++at) {
            const std::size_t index = best->members[column][at];
            tiling.boxes[index] = {x, y, std::min(width_of(index), best->widths[column]), share.heights[at]};
            tiling.folded[index] = share.folded[at];
            y += share.heights[at] + share.gap;
        }
        x += best->widths[column] + gap;
    }
    return tiling;
}

}  // namespace kestrion::gui
