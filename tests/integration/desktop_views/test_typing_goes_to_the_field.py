"""What the user types right after a click that opens a field goes into that field: "Create server"
opens "Add a server" with the keyboard in its first field, and the server name typed at once, then the
display name in the second field (reached by Tab or a click) and Return, creates the server; "Edit" on a message that did not go puts it back into
the composer with the keyboard there and the caret after its text, so what is typed at once goes on
after it, and Return sends the whole. xdotool types without waiting for a frame, as a quick user does;
the texts are read from the requests the test server got."""

import base64
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui_windows"))
from kestrion_desktop import Desktop, DisplayAndServer, Identity, new_home_with, temporary_png, wait_until  # noqa: E402
from test_unsent_messages import click_outgoing_button, outgoing_buttons  # noqa: E402
from test_conversation_views import CENTRAL_LEFT, COMPOSER_Y, wait_for_screen  # noqa: E402
from window_finder import Box, buttons, fields  # noqa: E402

PAGE = Box(302, 0, 1040 - 302 - 16, 700)   # the central panel within its margin
ROW_SLACK = 4                              # buttons whose tops are this close are on one row
SERVER_NAME, DISPLAY_NAME = "Typed At Once", "Quick Ada"
REFUSED, ADDED = "Refused the first time", " and typed on after Edit"


def create_server_button(shot):
    """The right one of the page's lowest row of buttons ("Join server", "Create server"), or None."""
    found = buttons(shot, PAGE)
    if not found:
        return None
    lowest = max(button.y for button in found)
    row = [button for button in found if lowest - button.y <= ROW_SLACK]
    return max(row, key=lambda button: button.x) if len(row) >= 2 else None


def bodies(server, method, path, status=200):
    return [json.loads(base64.b64decode(r["body_base64"])) for r in server.requests()
            if r["method"] == method and r["path"] == path and r["status"] == status]


def second_field_of_the_form(desktop):
    """The second field of "Add a server" where the window is now: a window opened a frame ago may still
    be on its way to its place."""
    form = (desktop.window_places() or {"windows": {}})["windows"].get("Add a server")
    found = fields(desktop.screenshot(), Box(*form)) if form else []
    return found[1] if len(found) >= 2 else None


class TypingGoesToTheField(DisplayAndServer, unittest.TestCase):
    def test_add_a_server_takes_what_is_typed_as_it_opens(self):
        # The second field reached as people do: Tab and typing at once, or a click into it.
        for way in ("Tab", "a click"):
            with self.subTest(way):
                self.add_a_server_typed_at_once(way)

    def add_a_server_typed_at_once(self, way):
        identity = Identity()
        home = new_home_with(identity)
        self.addCleanup(home.remove)
        before = len(bodies(self.server, "POST", "/api/v1/servers"))
        with Desktop(self.display, self.server, home=home, identity=identity) as desktop:
            # Off the page's buttons, where the last case's clicks may have left it: a hovered button is drawn
            # in another fill.
            desktop.mouse_move(CENTRAL_LEFT + 300, COMPOSER_Y)
            create = wait_until(lambda: create_server_button(desktop.screenshot()), "Join server and Create server")
            desktop.click(*create.centre)
            desktop.type_text(SERVER_NAME)
            # Then the display name, in the form's second field.
            if way == "Tab":
                desktop.key("Tab")
            else:
                name_field = wait_until(lambda: second_field_of_the_form(desktop), "the form's two fields")
                desktop.click(*name_field.centre)
            desktop.type_text(DISPLAY_NAME)
            desktop.key("Return")
            try:
                created = wait_until(lambda: bodies(self.server, "POST", "/api/v1/servers")[before:],
                                     "the server created")
            finally:
                desktop.screenshot().save_png(temporary_png(f"kestrion-add-server-typed-{way.replace(' ', '-')}.png"))
            self.assertEqual(created, [{"name": SERVER_NAME, "display_name": DISPLAY_NAME}])

    def test_edit_puts_the_caret_after_the_text_in_the_composer(self):
        identity = Identity()
        home = new_home_with(identity)
        self.addCleanup(home.remove)
        owner = self.server.client(identity)
        created = owner.create_server("Edits", "Ada")
        general = owner.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
        path = f"/api/v1/channels/{general}/messages"
        self.addCleanup(self.server.set_faults, [])
        self.server.set_faults([{"method": "POST", "path": path, "status": 403, "body": "posting is paused", "times": 1}])
        with Desktop(self.display, self.server, home=home, identity=identity) as desktop:
            wait_until(lambda: any(r["method"] == "GET" and r["path"] == path for r in self.server.requests()),
                       "#general's first page")
            desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
            desktop.type_text(REFUSED)
            desktop.key("Return")
            shot = wait_for_screen(desktop, lambda shot: len(outgoing_buttons(shot)) == 2, "the row that did not go")
            click_outgoing_button(desktop, shot, 1)   # Edit
            desktop.type_text(ADDED)
            desktop.key("Return")
            sent = wait_until(lambda: bodies(self.server, "POST", path), "the edited message sent")
            desktop.screenshot().save_png(temporary_png("kestrion-edit-typed-on.png"))
            self.assertEqual([body["content"] for body in sent], [REFUSED + ADDED])


if __name__ == "__main__":
    unittest.main()
