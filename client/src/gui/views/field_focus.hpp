#pragma once
// Giving a field the keyboard from code (a form that opens, a draft put back for editing) without losing
// what the user types meanwhile: the toolkit hands the keyboard over a frame or two after it is asked,
// drops the characters no field takes, and gives a field that gets the keyboard this way its whole text
// selected, which the next key would replace.

#include <string>

namespace kestrion::gui {

// Before a field that is to get the keyboard: while nothing holds the keyboard or the pointer, what is
// typed or pasted in this frame goes into `text` here, as the field would have taken it.
void take_typed_ahead(std::string& text);

// Right after a field: where it got the keyboard from code in this frame, its caret goes to the end of
// its text with nothing selected, so typing goes on after the text. A click in the field places the
// caret itself.
void caret_to_end_when_focused();

// One field's request for the keyboard, which holds from one frame to the next until the field has it.
class FieldFocus {
public:
    void request() { pending_ = true; }
    // Asks once for each opening of a form, `opening` being the frame it opened in.
    void request_for(int opening);
    // Before the field: while the request holds, asks for the keyboard and keeps what is typed meanwhile.
    void before_field(std::string& text);
    // After the field: once it has the keyboard, the request is done and its caret goes to the end.
    void after_field();

private:
    bool pending_ = false;
    int requested_for_ = -1;
};

}  // namespace kestrion::gui
