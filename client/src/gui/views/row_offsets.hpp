#pragma once
// The heights of a list's rows and their running sums, so that the row under a scroll position and
// the position of a row are found in logarithmic time however long the list is. A Fenwick tree over
// the heights; rows are added at either end, as pages of history and new messages arrive.

#include <cstddef>
#include <vector>

namespace kestrion::gui {

class RowOffsets {
public:
    std::size_t size() const { return heights_.size(); }
    double height(std::size_t row) const { return heights_[row]; }
    // The sum of the heights of the rows before `row`; offset(size()) is the whole height.
    double offset(std::size_t row) const;
    double total() const { return offset(size()); }
    // The row whose span [offset, offset + height) holds `y`: 0 above the first, the last below the end.
    // Only for a list that is not empty.
    std::size_t row_at(double y) const;

    void set_height(std::size_t row, double height);
    void assign(std::size_t count, double height);
    // Both keep the heights of the rows already there. Appending costs log(size) a row; prepending
    // rebuilds the sums once, in time linear in the size.
    void append(std::size_t count, double height);
    void prepend(std::size_t count, double height);

private:
    void rebuild();

    std::vector<double> heights_;
    std::vector<double> sums_{0};   // 1-based: sums_[i] covers rows (i - lowbit(i), i]
};

}  // namespace kestrion::gui
