#include "gui/views/rows_in_view.hpp"

#include <utility>

namespace kestrion::gui {

RowsWithSomeTaller::RowsWithSomeTaller(std::size_t count, float height, std::vector<TallerRow> taller)
    : count_(count), height_(height), taller_(std::move(taller)) {}

float RowsWithSomeTaller::offset(std::size_t row) const {
    float extra = 0;
    for (const TallerRow& tall : taller_) {
        if (tall.row >= row) break;
        extra += tall.extra;
    }
    return static_cast<float>(row) * height_ + extra;
}

std::size_t RowsWithSomeTaller::first_ending_below(float y) const {
    // The rows end in order: the first one whose end lies below y, by halving.
    std::size_t low = 0;
    std::size_t high = count_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (offset(middle + 1) > y) high = middle;
        else low = middle + 1;
    }
    return low;
}

}  // namespace kestrion::gui
