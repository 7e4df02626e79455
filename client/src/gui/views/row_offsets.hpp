#pragma once
// The heights of a list's rows and their running sums, so that the row under a scroll position and
// the position of a row are found in logarithmic time however long the list is. Rows are added at
// either end, as pages of older history and new messages arrive, each in logarithmic time too: the
// rows before the first one ever placed are kept in one Fenwick tree, nearest first, the others in a
// second one, in order. The oldest rows are dropped from the front, as history is let go.

#include <cstddef>
#include <vector>

namespace kestrion::gui {

// Heights with their prefix sums; rows are only ever added at the end.
class FenwickSums {
public:
    std::size_t size() const { return heights_.size(); }
    double height(std::size_t row) const { return heights_[row]; }
    // The sum of the heights of the rows before `row`.
    double offset(std::size_t row) const;
    // How many rows from the start fit within `y` together (strictly below `y` when `strict`).
    std::size_t rows_within(double y, bool strict) const;
    void set_height(std::size_t row, double height);
    void append(std::size_t count, double height);
    // Drops the last `count` rows.
    void drop_back(std::size_t count);
    // Drops the first `count` rows; the sums of the others are built again.
    void drop_front(std::size_t count);
    void clear();

private:
    std::vector<double> heights_;
    std::vector<double> sums_{0};   // 1-based: sums_[i] covers rows (i - lowbit(i), i]
};

class RowOffsets {
public:
    std::size_t size() const { return older_.size() + newer_.size(); }
    double height(std::size_t row) const;
    // The sum of the heights of the rows before `row`; offset(size()) is the whole height.
    double offset(std::size_t row) const;
    double total() const { return older_.offset(older_.size()) + newer_.offset(newer_.size()); }
    // The row whose span [offset, offset + height) holds `y`: 0 above the first, the last below the end.
    // Only for a list that is not empty.
    std::size_t row_at(double y) const;

    void set_height(std::size_t row, double height);
    void assign(std::size_t count, double height);
    // Both keep the heights of the rows already there.
    void append(std::size_t count, double height);
    void prepend(std::size_t count, double height);
    // Drops the first `count` rows (at most all of them), keeping the heights of the others.
    void drop_front(std::size_t count);

private:
    FenwickSums older_;   // rows before the first of `newer_`, the nearest to it first
    FenwickSums newer_;
};

}  // namespace kestrion::gui
