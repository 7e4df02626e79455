#include "gui/views/conversation_layout.hpp"

#include <algorithm>
#include <utility>

namespace kestrion::gui {
namespace {

// Until a row has been measured: about a one-line message with its header.
constexpr double first_estimate = 64;

}  // namespace

ConversationLayout::Shape ConversationLayout::shape_of(const ListAccess& list, std::string_view query) {
    Shape shape{list.size, {}, {}, std::string(query)};
    if (list.size > 0) {
        shape.front = list.id_at(0);
        shape.back = list.id_at(list.size - 1);
    }
    return shape;
}

double ConversationLayout::estimate() const {
    return measured_count_ == 0 ? first_estimate : measured_sum_ / static_cast<double>(measured_count_);
}

void ConversationLayout::follow(const ListAccess& list, std::string_view query) {
    Shape now = shape_of(list, query);
    if (now == shape_) return;
    const Shape before = std::exchange(shape_, std::move(now));
    const bool same_search = before.query == shape_.query;
    const bool grew = before.size > 0 && list.size > before.size;
    if (same_search && !filtered_ && grew) {
        const std::size_t added = list.size - before.size;
        if (list.id_at(added) == before.front && shape_.back == before.back) {
            offsets_.prepend(added, estimate());
            if (anchor_) anchor_->row += added;
            return;
        }
        if (shape_.front == before.front && list.id_at(before.size - 1) == before.back) {
            offsets_.append(added, estimate());
            return;
        }
    }
    lay_out_again(list, query);
}

void ConversationLayout::lay_out_again(const ListAccess& list, std::string_view query) {
    filtered_ = !query.empty();
    shown_.clear();
    if (filtered_) {
        for (std::size_t index = 0; index < list.size; ++index)
            if (list.matches(index)) shown_.push_back(index);
    }
    offsets_.assign(filtered_ ? shown_.size() : list.size, estimate());
    if (!anchor_) return;
    // The anchor row is looked for by its message: it may have moved anywhere, or be gone.
    const auto row = [&]() -> std::optional<std::size_t> {
        for (std::size_t candidate = 0; candidate < rows(); ++candidate)
            if (list.id_at(message_of(candidate)) == anchor_->id) return candidate;
        return std::nullopt;
    }();
    if (row) anchor_->row = *row;
    else anchor_.reset();
}

void ConversationLayout::measured(std::size_t row, double height) {
    if (offsets_.height(row) == height) return;
    offsets_.set_height(row, height);
    measured_sum_ += height;
    ++measured_count_;
}

double ConversationLayout::view_top(double scroll, double view_height, bool at_end) const {
    // Above the first row there may be more of the page (its heading): tops below zero are the user's.
    const double last_top = offsets_.total() - view_height;
    if (at_end) return std::max(scroll, last_top);
    double top = scroll;
    if (anchor_ && anchor_->row < rows()) top += offsets_.offset(anchor_->row) - anchor_->offset;
    return std::clamp(top, std::min(scroll, 0.0), std::max({scroll, last_top, 0.0}));
}

void ConversationLayout::anchor_at(double top, const ListAccess& list) {
    if (rows() == 0) {
        anchor_.reset();
        return;
    }
    std::size_t row = offsets_.row_at(top);
    if (offsets_.offset(row) + offsets_.height(row) <= top && row + 1 < rows()) ++row;
    anchor_ = Anchor{list.id_at(message_of(row)), row, offsets_.offset(row)};
}

ConversationLayout& ConversationLayouts::of(const Screen& screen) {
    if (recent_.empty() || recent_.back() != screen) {
        std::erase(recent_, screen);
        recent_.push_back(screen);
        if (recent_.size() > kept_layouts) {
            layouts_.erase(recent_.front());
            recent_.erase(recent_.begin());
        }
    }
    return layouts_[screen];
}

}  // namespace kestrion::gui
