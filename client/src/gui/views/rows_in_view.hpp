#pragma once
// Lists drawn only where they show: the rows of a list that lie in the visible part of the window are
// drawn, and the layout is advanced past the others as if they were, so a list of any length costs a
// frame what its visible rows do and still scrolls as a whole.

#include <algorithm>
#include <cstddef>
#include <vector>

#include <imgui.h>

namespace kestrion::gui {

// A list whose rows are all one height (the first row drawn is measured): `draw_row(index)` for the
// rows in view, in order.
template <typename DrawRow>
void draw_rows_in_view(std::size_t count, DrawRow&& draw_row) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(count));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) draw_row(static_cast<std::size_t>(row));
    }
    clipper.End();
}

// A row taller than the others of its list by `extra` points (a voice channel with its participants
// under it).
struct TallerRow {
    std::size_t row = 0;
    float extra = 0;
};

// Where the rows of a list start when all are `height` points apart but the few `taller` ones, given in
// row order: each question costs the number of taller rows, never the length of the list.
class RowsWithSomeTaller {
public:
    RowsWithSomeTaller(std::size_t count, float height, std::vector<TallerRow> taller);
    std::size_t size() const { return count_; }
    // From the list's top to the top of `row`; offset(size()) is the list's whole height.
    float offset(std::size_t row) const;
    // The first row whose bottom lies below `y` (measured from the list's top); size() when none does.
    std::size_t first_ending_below(float y) const;

private:
    std::size_t count_;
    float height_;
    std::vector<TallerRow> taller_;
};

// Draws the rows of `rows` that are in view with `draw_row(index)`, in order, each expected to take
// exactly its height (the spacing after it included).
template <typename DrawRow>
void draw_rows_in_view(const RowsWithSomeTaller& rows, DrawRow&& draw_row) {
    const float top = ImGui::GetCursorScreenPos().y;
    const ImDrawList& drawn = *ImGui::GetWindowDrawList();
    const std::size_t first = rows.first_ending_below(drawn.GetClipRectMin().y - top);
    const std::size_t end = std::min(rows.first_ending_below(drawn.GetClipRectMax().y - top) + 1, rows.size());
    // A skipped stretch takes its height: the spacing that follows any item is part of it.
    const auto skip = [](float height) {
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        if (height > spacing) ImGui::Dummy({0, height - spacing});
    };
    skip(rows.offset(first));
    for (std::size_t row = first; row < end; ++row) draw_row(row);
    skip(rows.offset(rows.size()) - rows.offset(std::max(first, end)));
}

}  // namespace kestrion::gui
