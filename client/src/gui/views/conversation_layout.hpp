#pragma once
// What the conversation page keeps of one conversation between frames, so that a frame costs the
// same however much history is loaded: which messages are shown (all, or those matching the search),
// the heights of their rows (measured for the rows near the view, estimated for the rest), and the row
// the view is anchored to. When rows above the view change height (a page of older messages arrives,
// an estimate is replaced by a measurement, the oldest messages are dropped), the view moves with its
// anchor row, so what the user looks at stays in place.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/desktop/screen.hpp"
#include "gui/views/row_offsets.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

// The open list as the layout reads it: its length, the id of a message, whether a message matches
// the search text, and the list's version, which every change of the list raises (a reorder in the
// middle leaves the length and both ends as they were, and is noticed only through it).
struct ListAccess {
    std::size_t size = 0;
    std::function<Uuid(std::size_t)> id_at;
    std::function<bool(std::size_t)> matches;
    std::uint64_t version = 0;
};

class ConversationLayout {
public:
    // Brings the rows in line with the list. Messages added at either end, or the oldest dropped,
    // keep the heights of the others; any other change, or a new search text, lays the rows out again
    // from estimates.
    void follow(const ListAccess& list, std::string_view query);

    std::size_t rows() const { return offsets_.size(); }
    // The list index of the message a row shows.
    std::size_t message_of(std::size_t row) const { return filtered_ ? shown_[row] : row; }
    const RowOffsets& offsets() const { return offsets_; }
    // A row's measured height; it also becomes part of the estimate for rows not measured yet.
    void measured(std::size_t row, double height);

    // Where the view's top is this frame, in page coordinates: `scroll` moved by as much as the anchor
    // row moved since it was taken, kept within the page; while the view follows the newest message,
    // the end.
    double view_top(double scroll, double view_height, bool at_end) const;
    // Takes the first row that reaches below `top` as the anchor.
    void anchor_at(double top, const ListAccess& list);

    // Whether the view follows the newest message this frame: as the window's scroll says, or because
    // it did in the last frame and the user has not scrolled since. The window's idea of its end is a
    // frame late and counts what was drawn, not the rows as they were measured once laid out: a row
    // that shrank as it was laid out, and one that arrived in the next frame, left the scroll short of
    // the end, and the view stayed above the new message. The frame that dropped the oldest rows is
    // likewise drawn where the window's scroll still was.
    bool follows_end(bool window_at_end, bool user_scrolled) const {
        return window_at_end || followed_end_through_drop_ || (followed_end_ && !user_scrolled);
    }
    // After the page is drawn: whether that frame followed the newest message.
    void drawn(bool followed_end);

private:
    struct Anchor {
        Uuid id;
        std::size_t row = 0;
        double offset = 0;   // the row's offset when it was taken
    };
    // What is compared every frame: a list changed without a new version still shows in its ends.
    struct Shape {
        std::uint64_t version = 0;
        std::size_t size = 0;
        Uuid front;
        Uuid back;
        std::string query;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    // A change that kept the rows of the list as one run in their order: rows added in front of it or
    // after it, or the oldest dropped.
    struct EndChange {
        std::size_t added_front = 0;
        std::size_t dropped_front = 0;
        std::size_t added_back = 0;
    };
    static Shape shape_of(const ListAccess& list, std::string_view query);
    static std::optional<EndChange> end_change(const std::vector<Uuid>& before, const std::vector<Uuid>& after);
    void follow_end_change(const EndChange& change);
    void lay_out_again(const ListAccess& list, std::string_view query);
    double estimate() const;
    double anchor_shift() const;

    RowOffsets offsets_;
    bool filtered_ = false;
    std::vector<std::size_t> shown_;   // list indices, when filtered
    Shape shape_;
    std::vector<Uuid> ids_;   // the list's ids when it was last followed
    std::optional<Anchor> anchor_;
    double measured_sum_ = 0;
    std::size_t measured_count_ = 0;
    bool dropped_since_drawn_ = false;
    bool followed_end_through_drop_ = false;
    bool followed_end_ = false;
};

// One layout per conversation; only the few most recently drawn are kept.
class ConversationLayouts {
public:
    ConversationLayout& of(const Screen& screen);

private:
    static constexpr std::size_t kept_layouts = 8;
    std::unordered_map<Screen, ConversationLayout> layouts_;
    std::vector<Screen> recent_;   // most recent last
};

}  // namespace kestrion::gui
