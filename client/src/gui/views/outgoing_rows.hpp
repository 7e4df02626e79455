#pragma once
// The user's messages of the open conversation that the server has not confirmed, under its list in
// the order their sends go: "Sending…" while on their way, and once one did not go, why, with "Send
// again" and a way to take it back ("Edit" puts its text in the composer, "Remove" drops a file); one
// that a message on the server may be the copy of asks the user ("It was sent", "Send anyway"). The
// page lays them out as it does its list (conversation_layout.hpp), so only the rows in view are drawn
// however many the outbox holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/desktop/outbox/outbox.hpp"
#include "gui/views/conversation_layout.hpp"
#include "gui/views/message_row.hpp"

namespace kestrion::gui {

class Desktop;

class OutgoingRows {
public:
    OutgoingRows(const Desktop& desktop, const Screen& conversation);
    OutgoingRows(const OutgoingRows&) = delete;
    OutgoingRows& operator=(const OutgoingRows&) = delete;
    ~OutgoingRows();

    bool empty() const { return messages_.empty(); }
    // As the layout reads them: each row named by its message's number.
    ListAccess access() const;
    // The row of the `index`th message, valid for as long as this lives.
    const MessageRow& row(std::size_t index) const;
    // A button of a row drawn was clicked: `action` by its place among the row's.
    void clicked(std::size_t index, std::size_t action);
    // Does what the click asked, once the rows are drawn: it changes the outbox they are drawn from.
    void act(Desktop& desktop) const;

private:
    struct Shown;

    std::vector<const OutgoingMessage*> messages_;
    std::uint64_t version_ = 0;
    std::string author_;
    std::string author_key_;
    // Built for the rows the frame measures or draws only.
    mutable std::unordered_map<std::size_t, std::unique_ptr<Shown>> shown_;
    std::optional<std::pair<std::uint64_t, std::size_t>> asked_;
};

}  // namespace kestrion::gui
