"""What the status line says of a place or an action stays until what made it true is over. A join the
server refuses (the user is banned) is said until the user opens another server in the rail; a join the
desktop refuses itself (the invite has the wrong length) is said until the next join, typed into the same
form, goes through; both stay in the Add a server window with its text. "Server renamed" is said until
the next change of the server's channels goes through (a channel created, one deleted). The status line
is read as the window publishes it, and a screenshot of each step is kept."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui_windows"))
from kestrion_desktop import Desktop, DisplayAndServer, Identity, new_home_with, temporary_png, wait_until  # noqa: E402
from test_typing_goes_to_the_field import ROW_SLACK  # noqa: E402
from window_finder import SELECTION_FILL, Box, buttons, fields  # noqa: E402
from window_user import WindowUser  # noqa: E402

JOIN_PATH = "/api/v1/servers/join"
DISPLAY_NAME = "Wary Ada"
RAIL_SERVERS_BUTTON = (38, 161)    # below the rail's two servers: the page of servers
RAIL_SECOND_SERVER = (38, 111)
RAIL_FILL = (12, 14, 18)
FIRST_CHANNEL_ROW_END = (274, 81)   # the sidebar's "general", selected once the start has opened it
MANAGE_BUTTON = (222, 26)           # beside the server's name, above the sidebar
RENAME, CREATE_CHANNEL = 2, 5       # of Server settings' buttons, from the top (Members, Remote control first)
NAME_FIELD, CHANNEL_FIELD = 0, 1    # of its fields
SMALL_BUTTON_HEIGHT = 20            # a channel row's "Delete" is lower than the window's buttons
KEY_GAP_MS = 100                    # between the keys of a chord, so that each lands in a frame of its own
PAGE_BELOW_TABS = Box(302, 56, 722, 600)   # the central panel below its row of tabs
BANNED = "server returned 403 Forbidden: you are banned from this server"
TOO_SHORT = "invite code has an invalid length"
TOO_SHORT_INVITE = "abc"


def join_server_button(shot):
    """"Join server", the left of the page's first row of two buttons (below the status line's one), or None."""
    found = sorted(buttons(shot, PAGE_BELOW_TABS), key=lambda button: (button.y, button.x))
    for first in found:
        row = [button for button in found if abs(button.y - first.y) <= ROW_SLACK]
        if len(row) >= 2:
            return min(row, key=lambda button: button.x)
    return None


def form_box(desktop):
    form = (desktop.window_places() or {"windows": {}})["windows"].get("Add a server")
    return Box(*form) if form else None


def settings_controls(desktop):
    """Server settings' fields and buttons where the window is now (the status line moves it), or None."""
    settings = (desktop.window_places() or {"windows": {}})["windows"].get("Server settings")
    if not settings:
        return None
    shot = desktop.screenshot()
    found = fields(shot, Box(*settings)), buttons(shot, Box(*settings))
    return found if len(found[0]) >= 2 and len(found[1]) > CREATE_CHANNEL else None


def joins(server, since):
    return [r["status"] for r in server.requests()[since:] if r["method"] == "POST" and r["path"] == JOIN_PATH]


class StatusGoesWithItsCause(DisplayAndServer, unittest.TestCase):
    def refused_join(self, desktop, invite, refusal, name):
        """Opens Add a server from the page of servers, sends `invite`, and waits for `refusal` on the
        status line and in the form."""
        def page_of_servers():
            # The rail's button is there once the list of servers came; a click before does nothing.
            shot = desktop.screenshot()
            opener = join_server_button(shot)
            if opener is None and shot.pixel(*RAIL_SERVERS_BUTTON) != RAIL_FILL:
                desktop.click(*RAIL_SERVERS_BUTTON)
            return opener
        WindowUser(desktop).click(wait_until(page_of_servers, "Join server on the page of servers"))
        wait_until(lambda: form_box(desktop), "the Add a server window")
        desktop.type_text(invite)
        desktop.key("Tab")
        desktop.type_text(DISPLAY_NAME)
        desktop.key("Return")
        desktop.wait_for_status(lambda line: line.endswith(refusal), refusal)
        desktop.screenshot().save_png(temporary_png(f"kestrion-refused-join-{name}.png"))

    def test_a_refused_join_is_said_until_what_made_it_true_is_over(self):
        owner = self.server.client(Identity())
        lab = owner.create_server("Guarded Lab", "Owner")
        identity = Identity()
        user = self.server.client(identity)
        user.call("POST", JOIN_PATH, {"invite": lab["invite"], "display_name": DISPLAY_NAME})
        owner.call("POST", f"/api/v1/servers/{lab['id']}/bans/{identity.key_text}")
        # A join of a server the user is in already goes through and leaves the rail as it was.
        good = user.create_server("Alpha Town", DISPLAY_NAME)
        user.create_server("Beta Town", DISPLAY_NAME)

        def open_other_server(desktop):
            desktop.click(*RAIL_SECOND_SERVER)
            wait_until(lambda: desktop.status_line() is None, "the status line emptied by the other server")

        def join_with_a_good_invite(desktop):
            form = form_box(desktop)
            shot = desktop.screenshot()
            invite_field, neighbour = fields(shot, form)[0], buttons(shot, form)[0]   # the field and "Join"
            person = WindowUser(desktop)
            person.click_field(invite_field, neighbour)
            # The whole refused invite selected, and the good one typed over it.
            desktop.key("ctrl+a")
            desktop.type_text(good["invite"])
            person.click(neighbour)
            desktop.wait_for_status(lambda line: line == "Joined server", "the good join")
            wait_until(lambda: form_box(desktop) is None, "the form closed by its join")

        # The good join closes the form and empties its field, so the next case starts from an empty one.
        cases = [
            # name, invite, what is said, what the user does then, what the server saw of the joins
            ("too-short", TOO_SHORT_INVITE, TOO_SHORT, join_with_a_good_invite, [200]),
            ("banned", lab["invite"], BANNED, open_other_server, [403]),
        ]
        home = new_home_with(identity)
        self.addCleanup(home.remove)
        with Desktop(self.display, self.server, home=home, identity=identity) as desktop:
            # Once the start has opened the first server's channel, the page the user opens stays.
            wait_until(lambda: desktop.screenshot().pixel(*FIRST_CHANNEL_ROW_END) == SELECTION_FILL,
                       "the first server's channel opened by the start")
            for name, invite, refusal, then, seen in cases:
                with self.subTest(name):
                    before = len(self.server.requests())
                    self.refused_join(desktop, invite, refusal, name)
                    then(desktop)
                    self.assertNotIn(refusal, desktop.status_line() or "")
                    desktop.screenshot().save_png(temporary_png(f"kestrion-refused-join-{name}-over.png"))
                    self.assertEqual(joins(self.server, before), seen)


    def test_server_renamed_is_said_until_its_channels_change(self):
        identity = Identity()
        lab = self.server.client(identity).create_server("Alpha Town", DISPLAY_NAME)
        home = new_home_with(identity)
        self.addCleanup(home.remove)
        with Desktop(self.display, self.server, home=home, identity=identity) as desktop:
            wait_until(lambda: desktop.screenshot().pixel(*FIRST_CHANNEL_ROW_END) == SELECTION_FILL,
                       "the server's channel opened by the start")
            desktop.click(*MANAGE_BUTTON)
            person = WindowUser(desktop)

            def rename(to):
                found, pressed = wait_until(lambda: settings_controls(desktop), "Server settings")
                person.click_field(found[NAME_FIELD], pressed[RENAME])
                desktop.key("ctrl+a", "BackSpace", delay_ms=KEY_GAP_MS)
                desktop.type_text(to)
                person.click(pressed[RENAME])
                desktop.wait_for_status(lambda line: line == "Server renamed", f"the rename to {to}")

            def create_channel():
                found, pressed = wait_until(lambda: settings_controls(desktop), "Server settings")
                person.click_field(found[CHANNEL_FIELD], pressed[CREATE_CHANNEL])
                desktop.type_text("side")
                person.click(pressed[CREATE_CHANNEL])

            def delete_channel():
                _, pressed = wait_until(lambda: settings_controls(desktop), "Server settings")
                person.click(max((b for b in pressed if b.height < SMALL_BUTTON_HEIGHT), key=lambda b: b.y))

            cases = [("created", create_channel, 2), ("deleted", delete_channel, 1)]
            for name, change, channels in cases:
                with self.subTest(name):
                    rename(f"Town {name}")
                    desktop.screenshot().save_png(temporary_png(f"kestrion-server-renamed-before-{name}.png"))
                    change()
                    wait_until(lambda: len(self.server.client(identity).call(
                        "GET", f"/api/v1/servers/{lab['id']}/channels")) == channels, f"the channel {name}")
                    wait_until(lambda: desktop.status_line() is None, "the status line emptied by the change")
                    desktop.screenshot().save_png(temporary_png(f"kestrion-server-renamed-channel-{name}.png"))


if __name__ == "__main__":
    unittest.main()
