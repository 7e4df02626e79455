// The rows of the user's messages that the server has not confirmed: what each says by its state, and
// what its buttons do. A row whose look reads the conversation before anything is posted says so; one
// that a message on the server may be the copy of asks the user, with that message's time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui/desktop/desktop.hpp"
#include "gui/views/outgoing_rows.hpp"
#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"
#include "numbered_id.hpp"

namespace kestrion::gui {
namespace {

constexpr std::int64_t stamped = 1'750'000'000;   // 2025-06-15 15:06:40 UTC

// `desktop_` is declared last, so it is destroyed first, while the fake world whose services it
// was given and the temporary home still exist.
class OutgoingRowsTest : public ::testing::Test {
protected:
    // The variable is set before the desktop is made, so a look for the config folder during its
    // construction already ends in the temporary home and not in that of the user running the
    // tests.
    OutgoingRowsTest() {
        ::setenv("XDG_CONFIG_HOME", home_.config_home().c_str(), 1);
        desktop_ = std::make_unique<Desktop>("http://127.0.0.1:9", SigningKey::generate(), world_.services());
    }

    const Screen channel_ = Screen::Channel(numbered_id(1));
    testing::TempHome home_;
    testing::FakeWorld world_;
    std::unique_ptr<Desktop> desktop_;
};

TEST_F(OutgoingRowsTest, EachStateSaysWhatBecameOfItsMessageAndOffersWhatTheUserMayDo) {
    struct Case {
        const char* name;
        OutgoingMessage message;
        std::string label;
        std::string reason;
        std::vector<std::string> actions;
    };
    // The label follows from more than `delivery`: `sending` with `look_first` reads the same as
    // `checking`, and `unconfirmed` changes its label, reason and buttons once there is an
    // undecided copy. The reason then comes from the copy's time and takes the place of `failure`,
    // worded for a file or for a message's text. Rows still on their way or being checked offer no
    // buttons.
    const Case cases[] = {
        {"on its way", {.text = "a", .delivery = Delivery::sending}, "Sending…", "", {}},
        {"looking for its copy before it goes again",
         {.text = "a", .delivery = Delivery::sending, .look_first = true}, "Checking the conversation…", "", {}},
        {"looking before its text goes back to the composer", {.text = "a", .delivery = Delivery::checking},
         "Checking the conversation…", "", {}},
        {"refused", {.text = "a", .delivery = Delivery::failed, .failure = "no"}, "Not sent", "no",
         {"Send again", "Edit"}},
        {"its answer lost", {.text = "a", .delivery = Delivery::unconfirmed, .failure = "reset"},
         "May not have been sent", "reset", {"Send again", "Edit"}},
        {"a message of its words on the server that may be its copy",
         {.text = "a", .undecided_copy = numbered_id(9), .undecided_copy_at = stamped,
          .delivery = Delivery::unconfirmed, .failure = "a message of these words is on the server"},
         "May be on the server",
         "A message of these words is on the server, sent 2025-06-15 15:06:40 UTC, and may be this one",
         {"It was sent", "Send anyway"}},
        {"a file of its name on the server that may be its copy",
         {.file = "/home/ada/notes.txt", .undecided_copy = numbered_id(9), .undecided_copy_at = stamped,
          .delivery = Delivery::unconfirmed},
         "May be on the server",
         "A file of this name is on the server, sent 2025-06-15 15:06:40 UTC, and may be this one",
         {"It was sent", "Send anyway"}},
    };
    for (const Case& c : cases) {
        // The cases are const, so each message is copied to be given its screen and moved into the
        // outbox.
        OutgoingMessage message = c.message;
        message.screen = channel_;
        desktop_->outbox.add(std::move(message));
        const OutgoingRows rows(*desktop_, channel_);
        // The messages of earlier turns stay in the outbox, so the one just added is the last row:
        // in the third turn there are three, and its index is 2. The rows are made anew each turn,
        // after the message was added.
        const OutgoingState& state = *rows.row(desktop_->outbox.of(channel_).size() - 1).outgoing;
        EXPECT_EQ(state.label, c.label) << c.name;
        EXPECT_EQ(state.reason, c.reason) << c.name;
        // The order counts as well as the words, since a click names its button by its index in
        // this list.
        EXPECT_EQ(std::vector<std::string>(state.actions.begin(), state.actions.end()), c.actions) << c.name;
    }
}

TEST_F(OutgoingRowsTest, TheButtonsOfARowThatAsksTakeItAsSentOrSendItAnyway) {
    // The index is that of the button in the row's list: 0 is "It was sent", 1 is "Send anyway".
    for (const std::size_t action : {0u, 1u}) {
        const std::uint64_t number = desktop_->outbox
                                         .add({.screen = channel_, .text = "ok", .undecided_copy = numbered_id(9),
                                               .undecided_copy_at = stamped, .delivery = Delivery::unconfirmed})
                                         .number;
        OutgoingRows rows(*desktop_, channel_);
        // Row 0 is the new message in both turns, because the first turn's action took its own
        // message out of the outbox.
        rows.clicked(0, action);
        // The outbox is looked at only after both calls: the click names the row and the button,
        // and `act` is given the desktop to carry it out on.
        rows.act(*desktop_);
        if (action == 0) {
            EXPECT_FALSE(desktop_->outbox.find(number)) << "It was sent";
        } else {
            // Taken as the last message and not by `number`, so the check doesn't depend on
            // whether a message sent again keeps its number.
            const OutgoingMessage& again = desktop_->outbox.messages().back();
            EXPECT_EQ(again.delivery, Delivery::sending) << "Send anyway";
            EXPECT_FALSE(again.look_first);
            // The user's answer stays with the message: the copy asked about, id 9, is now listed
            // as not its own, and the message goes without another look first.
            EXPECT_EQ(again.not_its_copy, std::vector<Uuid>{numbered_id(9)});
        }
    }
}

}  // namespace
}  // namespace kestrion::gui
