#include "gui/views/conversation_layout.hpp"

#include <algorithm>
#include <utility>

namespace kestrion::gui {
namespace {

// Until a row has been measured: about a one-line message with its header.
constexpr double first_estimate = 64;

}  // namespace

ConversationLayout::Shape ConversationLayout::shape_of(const ListAccess& list, std::string_view query) {
    Shape shape{list.version, list.size, {}, {}, std::string(query)};
    if (list.size > 0) {
        shape.front = list.id_at(0);
        shape.back = list.id_at(list.size - 1);
    }
    return shape;
}

double ConversationLayout::estimate() const {
    return measured_count_ == 0 ? first_estimate : measured_sum_ / static_cast<double>(measured_count_);
}

std::optional<ConversationLayout::EndChange> ConversationLayout::end_change(const std::vector<Uuid>& before,
                                                                            const std::vector<Uuid>& after) {
    if (before.empty()) return std::nullopt;
    // Looked for from the end: new messages are a few rows after it.
    const auto last = std::find(after.rbegin(), after.rend(), before.back());
    if (last == after.rend()) return std::nullopt;
    const std::size_t last_at = static_cast<std::size_t>(after.rend() - last) - 1;
    // The longest run of `before`'s newest rows that ends there, in the same order.
    const std::size_t run = std::min(last_at + 1, before.size());
    if (!std::equal(before.end() - static_cast<std::ptrdiff_t>(run), before.end(),
                    after.begin() + static_cast<std::ptrdiff_t>(last_at + 1 - run)))
        return std::nullopt;
    EndChange change;
    change.added_back = after.size() - 1 - last_at;
    // Either all of `before` is there, or the run starts at the front of `after`.
    if (run == before.size()) change.added_front = last_at + 1 - run;
    else change.dropped_front = before.size() - run;
    return change;
}

void ConversationLayout::follow(const ListAccess& list, std::string_view query) {
    Shape now = shape_of(list, query);
    if (now == shape_) return;
    const bool same_search = shape_.query == now.query;
    shape_ = std::move(now);
    std::vector<Uuid> ids;
    ids.reserve(list.size);
    for (std::size_t index = 0; index < list.size; ++index) ids.push_back(list.id_at(index));
    const std::vector<Uuid> before = std::exchange(ids_, std::move(ids));
    if (same_search && !filtered_) {
        if (const auto change = end_change(before, ids_)) {
            follow_end_change(*change);
            return;
        }
    }
    lay_out_again(list, query);
}

void ConversationLayout::follow_end_change(const EndChange& change) {
    if (change.dropped_front > 0) {
        dropped_since_drawn_ = true;
        offsets_.drop_front(change.dropped_front);
        if (anchor_ && anchor_->row >= change.dropped_front) anchor_->row -= change.dropped_front;
        else anchor_.reset();
    }
    if (change.added_front > 0) {
        offsets_.prepend(change.added_front, estimate());
        if (anchor_) anchor_->row += change.added_front;
    }
    if (change.added_back > 0) offsets_.append(change.added_back, estimate());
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

double ConversationLayout::anchor_shift() const {
    return anchor_ && anchor_->row < rows() ? offsets_.offset(anchor_->row) - anchor_->offset : 0;
}

double ConversationLayout::view_top(double scroll, double view_height, bool at_end) const {
    // Above the first row there may be more of the page (its heading): tops below zero are the user's.
    const double last_top = offsets_.total() - view_height;
    // A view that follows the newest message ends on it, however the rows above and in view have grown,
    // shrunk or been dropped (a wider window wraps them in fewer lines: no empty room below the last).
    if (at_end) return std::max(last_top, std::min(scroll, 0.0));
    // Rows dropped or shrunk above move the view as much as the anchor.
    const double top = scroll + anchor_shift();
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

void ConversationLayout::drawn(bool followed_end) {
    followed_end_ = followed_end;
    followed_end_through_drop_ = followed_end && dropped_since_drawn_;
    dropped_since_drawn_ = false;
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
