#include "gui/views/row_offsets.hpp"

#include <bit>

namespace kestrion::gui {
namespace {

std::size_t lowbit(std::size_t index) { return index & (~index + 1); }

}  // namespace

double RowOffsets::offset(std::size_t row) const {
    double sum = 0;
    for (std::size_t index = row; index > 0; index -= lowbit(index)) sum += sums_[index];
    return sum;
}

std::size_t RowOffsets::row_at(double y) const {
    // The most rows whose heights together stay at or below y, found one bit at a time from the top.
    std::size_t rows = 0;
    double below = 0;
    for (std::size_t step = std::bit_floor(size()); step > 0; step >>= 1) {
        const std::size_t next = rows + step;
        if (next <= size() && below + sums_[next] <= y) {
            rows = next;
            below += sums_[next];
        }
    }
    return rows < size() ? rows : size() - 1;
}

void RowOffsets::set_height(std::size_t row, double height) {
    const double change = height - heights_[row];
    if (change == 0) return;
    heights_[row] = height;
    for (std::size_t index = row + 1; index < sums_.size(); index += lowbit(index)) sums_[index] += change;
}

void RowOffsets::assign(std::size_t count, double height) {
    heights_.assign(count, height);
    rebuild();
}

void RowOffsets::append(std::size_t count, double height) {
    for (std::size_t added = 0; added < count; ++added) {
        heights_.push_back(height);
        const std::size_t index = heights_.size();
        // The new node covers its own row and the rows (index - lowbit(index), index - 1] before it.
        sums_.push_back(height + offset(index - 1) - offset(index - lowbit(index)));
    }
}

void RowOffsets::prepend(std::size_t count, double height) {
    heights_.insert(heights_.begin(), count, height);
    rebuild();
}

void RowOffsets::rebuild() {
    sums_.assign(heights_.size() + 1, 0);
    for (std::size_t index = 1; index < sums_.size(); ++index) {
        sums_[index] += heights_[index - 1];
        const std::size_t parent = index + lowbit(index);
        if (parent < sums_.size()) sums_[parent] += sums_[index];
    }
}

}  // namespace kestrion::gui
