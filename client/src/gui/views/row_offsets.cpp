#include "gui/views/row_offsets.hpp"

#include <algorithm>
#include <bit>

namespace kestrion::gui {
namespace {

std::size_t lowbit(std::size_t index) { return index & (~index + 1); }

}  // namespace

double FenwickSums::offset(std::size_t row) const {
    double sum = 0;
    for (std::size_t index = row; index > 0; index -= lowbit(index)) sum += sums_[index];
    return sum;
}

std::size_t FenwickSums::rows_within(double y, bool strict) const {
    // The most rows whose heights together stay within y, found one bit at a time from the top.
    std::size_t rows = 0;
    double below = 0;
    for (std::size_t step = std::bit_floor(size()); step > 0; step >>= 1) {
        const std::size_t next = rows + step;
        if (next > size()) continue;
        const double reach = below + sums_[next];
        if (strict ? reach < y : reach <= y) {
            rows = next;
            below = reach;
        }
    }
    return rows;
}

void FenwickSums::set_height(std::size_t row, double height) {
    const double change = height - heights_[row];
    if (change == 0) return;
    heights_[row] = height;
    for (std::size_t index = row + 1; index < sums_.size(); index += lowbit(index)) sums_[index] += change;
}

void FenwickSums::append(std::size_t count, double height) {
    for (std::size_t added = 0; added < count; ++added) {
        heights_.push_back(height);
        const std::size_t index = heights_.size();
        // The new node covers its own row and the rows (index - lowbit(index), index - 1] before it.
        sums_.push_back(height + offset(index - 1) - offset(index - lowbit(index)));
    }
}

void FenwickSums::drop_back(std::size_t count) {
    // A node covers only rows up to its own: those of the rows kept stay as they are.
    heights_.resize(heights_.size() - std::min(count, heights_.size()));
    sums_.resize(heights_.size() + 1);
}

void FenwickSums::drop_front(std::size_t count) {
    std::vector<double> kept(heights_.begin() + static_cast<std::ptrdiff_t>(std::min(count, heights_.size())),
                             heights_.end());
    clear();
    for (const double height : kept) append(1, height);
}

void FenwickSums::clear() {
    heights_.clear();
    sums_.assign(1, 0);
}

double RowOffsets::height(std::size_t row) const {
    const std::size_t older = older_.size();
    return row < older ? older_.height(older - 1 - row) : newer_.height(row - older);
}

double RowOffsets::offset(std::size_t row) const {
    const std::size_t older = older_.size();
    const double older_total = older_.offset(older);
    if (row >= older) return older_total + newer_.offset(row - older);
    // The rows before `row` are the older ones farther from the middle than it.
    return older_total - older_.offset(older - row);
}

std::size_t RowOffsets::row_at(double y) const {
    const std::size_t older = older_.size();
    const double older_total = older_.offset(older);
    if (y >= older_total) {
        const std::size_t row = older + newer_.rows_within(y - older_total, false);
        return row < size() ? row : size() - 1;
    }
    // Counted from the middle upwards: the older rows that end strictly above y lie wholly above it.
    const std::size_t above_middle = older_.rows_within(older_total - y, true);
    return above_middle < older ? older - 1 - above_middle : 0;
}

void RowOffsets::set_height(std::size_t row, double height) {
    const std::size_t older = older_.size();
    if (row < older) older_.set_height(older - 1 - row, height);
    else newer_.set_height(row - older, height);
}

void RowOffsets::assign(std::size_t count, double height) {
    older_.clear();
    newer_.clear();
    newer_.append(count, height);
}

void RowOffsets::append(std::size_t count, double height) { newer_.append(count, height); }

void RowOffsets::prepend(std::size_t count, double height) { older_.append(count, height); }

void RowOffsets::drop_front(std::size_t count) {
    // The first rows are the older ones farthest from the middle: the end of their tree.
    const std::size_t from_older = std::min(count, older_.size());
    older_.drop_back(from_older);
    if (count > from_older) newer_.drop_front(count - from_older);
}

}  // namespace kestrion::gui
