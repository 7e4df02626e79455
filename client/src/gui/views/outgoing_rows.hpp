#pragma once
// The user's messages of the open conversation that the server has not confirmed, under its list in
// the order they were sent: "Sending…" while on their way, and once one did not go, why, with "Send
// again" and a way to take it back ("Edit" puts its text in the composer, "Remove" drops a file).

#include <cstdint>
#include <string>
#include <vector>

#include "gui/desktop/outbox.hpp"

namespace kestrion::gui {

class Desktop;
struct ViewServices;

class OutgoingRows {
public:
    OutgoingRows(const Desktop& desktop, const Screen& conversation);

    bool empty() const { return messages_.empty(); }
    // Their height at the available width, as drawn.
    float height(ViewServices& services) const;
    // Draws them from the cursor down, and does what their buttons ask.
    void draw(Desktop& desktop, ViewServices& services) const;

private:
    std::vector<const OutgoingMessage*> messages_;
    std::string author_;
};

}  // namespace kestrion::gui
