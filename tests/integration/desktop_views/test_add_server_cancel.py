""""Cancel" while Add a server says "Joining…" or "Creating…" calls the request off: the test server holds
the join (and then the create) until the road lets it go, Cancel is pressed while it is held, and once it
is let go the server made is left (or deleted) again. The status line, as the window publishes it, says
so at each step, and the server's own membership is read back: the user is no member of the server
joined, and the server created is gone."""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui_windows"))
from kestrion_desktop import Desktop, DisplayAndServer, Identity, new_home_with, temporary_png, wait_until  # noqa: E402
from test_conversation_views import CENTRAL_LEFT, COMPOSER_Y  # noqa: E402
from test_typing_goes_to_the_field import PAGE, ROW_SLACK  # noqa: E402
from window_finder import Box, buttons  # noqa: E402

JOIN_PATH, CREATE_PATH = "/api/v1/servers/join", "/api/v1/servers"
DISPLAY_NAME, CREATED_NAME = "Wary Ada", "Called Off Town"


def page_button(shot, rightmost):
    """"Join server" (the left) or "Create server" (the right) of the page's lowest row, or None."""
    found = buttons(shot, PAGE)
    if not found:
        return None
    lowest = max(button.y for button in found)
    row = [button for button in found if lowest - button.y <= ROW_SLACK]
    if len(row) < 2:
        return None
    return (max if rightmost else min)(row, key=lambda button: button.x)


def cancel_button(desktop):
    """The form's "Cancel": the one button drawn live while the submit button says it is on its way."""
    form = (desktop.window_places() or {"windows": {}})["windows"].get("Add a server")
    found = buttons(desktop.screenshot(), Box(*form)) if form else []
    return max(found, key=lambda button: button.x) if found else None


def held(server, method, path):
    return any(r["method"] == method and r["path"] == path and r["status"] == "held" for r in server.requests())


class AddServerCancel(DisplayAndServer, unittest.TestCase):
    def hold(self, method, path):
        """The request is held while the file returned exists."""
        descriptor, hold = tempfile.mkstemp(prefix="kestrion-hold-")
        os.close(descriptor)
        self.addCleanup(lambda: os.path.exists(hold) and os.remove(hold))
        self.addCleanup(self.server.set_faults, [])
        self.server.set_faults([{"method": method, "path": path, "hold_path": hold, "log_hold": True, "times": 1}])
        return hold

    def submit_and_cancel(self, desktop, rightmost, first_field, hold, method, path, calling_off):
        desktop.mouse_move(CENTRAL_LEFT + 300, COMPOSER_Y)
        opener = wait_until(lambda: page_button(desktop.screenshot(), rightmost), "Join server and Create server")
        desktop.click(*opener.centre)
        desktop.type_text(first_field)
        desktop.key("Tab")
        desktop.type_text(DISPLAY_NAME)
        desktop.key("Return")
        wait_until(lambda: held(self.server, method, path), "the request held by the server")
        cancel = wait_until(lambda: cancel_button(desktop), "the form's Cancel")
        desktop.click(*cancel.centre)
        desktop.wait_for_status(lambda line: line == calling_off, calling_off)
        desktop.screenshot().save_png(temporary_png(f"kestrion-add-server-called-off-{method.lower()}.png"))
        os.remove(hold)

    def test_a_join_called_off_is_left_again(self):
        owner = self.server.client(Identity())
        lab = owner.create_server("Held Lab", "Owner")
        identity = Identity()
        home = new_home_with(identity)
        self.addCleanup(home.remove)
        hold = self.hold("POST", JOIN_PATH)
        before = len(self.server.requests())
        with Desktop(self.display, self.server, home=home, identity=identity) as desktop:
            self.submit_and_cancel(desktop, False, lab["invite"], hold, "POST", JOIN_PATH, "Calling off the join…")
            desktop.wait_for_status(lambda line: line == "Join called off: you are not a member of that server",
                                    "the join left again")
            desktop.screenshot().save_png(temporary_png("kestrion-add-server-join-left-again.png"))
        joined = [r for r in self.server.requests()[before:] if r["method"] == "POST" and r["path"] == JOIN_PATH]
        self.assertEqual([r["status"] for r in joined], ["held", 200], "the server took the join it held")
        members = owner.call("GET", f"/api/v1/servers/{lab['id']}/members")
        self.assertNotIn(identity.key_text, [member["public_key"] for member in members])

    def test_a_server_created_after_cancel_is_deleted_again(self):
        identity = Identity()
        home = new_home_with(identity)
        self.addCleanup(home.remove)
        hold = self.hold("POST", CREATE_PATH)
        before = len(self.server.requests())
        with Desktop(self.display, self.server, home=home, identity=identity) as desktop:
            self.submit_and_cancel(desktop, True, CREATED_NAME, hold, "POST", CREATE_PATH,
                                   "Calling off the new server…")
            desktop.wait_for_status(lambda line: line == "New server called off: it was deleted",
                                    "the server deleted again")
        created = [r for r in self.server.requests()[before:] if r["method"] == "POST" and r["path"] == CREATE_PATH]
        self.assertEqual([r["status"] for r in created], ["held", 200], "the server made the server it held")
        listed = self.server.client(identity).call("GET", "/api/v1/servers")
        self.assertEqual([server["name"] for server in listed], [], "the user owns no server")


if __name__ == "__main__":
    unittest.main()
