"""The user's own messages while the server refuses, loses or holds them, as a user meets them in a
channel: each shows under the channel's messages in the order its send goes ("Not sent", "May not have
been sent", "Sending…"), with why it did not go, and the status line counts the rows that say so; "Send
again" sends a failed one after the others, and "Edit" puts one back into the composer (once the server
was found not to hold it), from where Return sends it. A row whose look finds a message of its words that
what the desktop saw cannot tell from its copy asks the user ("It was sent", "Send anyway"). Screenshots
at the smallest, the first and a large window size, and of the rows that ask, are kept for a developer
to look at."""

import base64
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_conversation_views import CENTRAL_LEFT, COMPOSER_Y, SEND_DIMMED_FILL, wait_for_screen  # noqa: E402

BUTTON_FILL = (60, 60, 60)          # a button at rest
HOVERED_FILL = (42, 47, 59)         # a button under the pointer
BUTTON_RUN = 30                     # pixels of that fill in a row that make a button, not a glyph's edge
ACTION_TOP = 140                    # below the search field: the message area
ACTION_LEFT = CENTRAL_LEFT + 40     # right of the avatar badges, where a row's buttons start
COMPOSER_CLEARANCE = 110            # the composer's rows at the window's bottom
SEND_FROM_CORNER = (115, 60)        # inside the Send button, off its label, from the bottom right corner
SIZES = ((760, 480), (1040, 700), (1600, 1000))
# The centres of a row's two buttons, apart: about 86 pixels for "It was sent" and "Send anyway", 62 for
# "Send again" and "Edit".
ASKING_BUTTONS_APART = 75
EARLIER = ("Good morning", "The build is green again")
FAILED, LOST, HELD = "This one failed at once", "This one lost its answer", "This one is still on its way"


def near(colour, expected, slack=3):
    return all(abs(a - b) <= slack for a, b in zip(colour, expected))


def outgoing_buttons(shot):
    """The buttons of the outgoing rows, top to bottom and left to right, as a point inside each: each is
    found by its top edge, the first row of its fill (at rest or under the pointer), which its label does
    not cut."""
    found = []   # (left, right, top)
    for y in range(ACTION_TOP, shot.height - COMPOSER_CLEARANCE):
        x = ACTION_LEFT
        while x < shot.width:
            fill = shot.pixel(x, y)
            if fill not in (BUTTON_FILL, HOVERED_FILL):
                x += 1
                continue
            start = x
            while x < shot.width and shot.pixel(x, y) == fill:
                x += 1
            inside_one = any(start < right and x > left and 0 <= y - top < 30 for left, right, top in found)
            if x - start >= BUTTON_RUN and not inside_one:
                found.append((start, x, y))
    return [((left + right) // 2, top + 3) for left, right, top in found]


def click_outgoing_button(desktop, shot, index, click=True):
    """Clicks the `index`th button of the outgoing rows (0 "Send again" of the first row, 1 its other
    button, and so on); None while there is no such button."""
    buttons = outgoing_buttons(shot)
    if len(buttons) <= index:
        return None
    if not click:
        return buttons[index]

    # The pointer rests on the button until a frame lights it: a slow frame never takes the press before
    # it knows where the pointer is, and rows that moved meanwhile (a page came) are found again.
    def lit():
        found = outgoing_buttons(desktop.screenshot())
        if len(found) <= index:
            return None
        desktop.mouse_move(*found[index])
        return desktop.screenshot().pixel(*found[index]) == HOVERED_FILL and found[index]
    point = wait_until(lit, "the button lit")
    desktop.click(*point)
    desktop.mouse_move(shot.width - 40, ACTION_TOP)
    return point


class UnsentMessages(unittest.TestCase):
    def setUp(self):
        self.display = Xvfb("1700x1100x24")
        self.server = TestServer()
        self.home = TempHome()
        self.identity = self.home.write_identity()
        owner = self.server.client(self.identity)
        created = owner.create_server("Lab", "Ada")
        self.general = owner.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
        self.path = f"/api/v1/channels/{self.general}/messages"
        for text in EARLIER:
            owner.call("POST", self.path, {"content": text, "attachment_id": None})
        self.set_up_requests = len(self.server.requests())
        self.hold = os.path.join(self.home.path, "hold")
        with open(self.hold, "w", encoding="utf-8") as file:
            file.write("held")

    def tearDown(self):
        if os.path.exists(self.hold):
            os.remove(self.hold)
        self.home.remove()
        self.server.stop()
        self.display.stop()

    def posts(self, status=None):
        """The desktop's posts to #general (those of the set-up are not the desktop's)."""
        return [r for r in self.server.requests()[self.set_up_requests:] if r["method"] == "POST"
                and r["path"] == self.path and (status is None or r["status"] == status)]

    def sent_texts(self):
        return [json.loads(base64.b64decode(r["body_base64"]))["content"] for r in self.posts(200)]

    def send(self, desktop, text):
        before = len(self.posts())
        desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
        desktop.type_text(text)
        desktop.key("Return")
        wait_until(lambda: len(self.posts()) > before, f"{text!r} at the server")

    def resize(self, desktop, width, height):
        """Resizes the window and waits for a frame drawn at the new size: the Send button in its place."""
        subprocess.run(["xdotool", "windowsize", "--sync", str(desktop.window), str(width), str(height)],
                       env={**os.environ, "DISPLAY": self.display.display}, check=False, timeout=30)
        wait_until(lambda: desktop.geometry()[2:] == (width, height), f"the window at {width}x{height}")
        wait_for_screen(desktop, lambda shot: near(shot.pixel(width - SEND_FROM_CORNER[0], height - SEND_FROM_CORNER[1]),
                                                   SEND_DIMMED_FILL), f"a frame drawn at {width}x{height}")

    def test_rows_that_did_not_go_show_why_and_go_again(self):
        self.server.set_faults([
            {"method": "POST", "path": self.path, "status": 403, "body": "posting is paused", "times": 1},
            {"method": "POST", "path": self.path, "drop": True, "times": 1},
            {"method": "POST", "path": self.path, "hold_path": self.hold, "log_hold": True, "times": 1}])
        with Desktop(self.display, self.server, home=self.home, identity=self.identity) as desktop:
            wait_until(lambda: any(r["method"] == "GET" and r["path"] == self.path for r in self.server.requests()),
                       "#general's first page")
            # Each goes once the one before it has its answer.
            for text in (FAILED, LOST, HELD):
                self.send(desktop, text)
            # The line counts the rows that say they did not go, not the one on its way.
            desktop.wait_for_status(lambda text: text.startswith("Message may not have been sent: ") and
                                    text.endswith(". 2 unsent messages wait in their conversations."),
                                    "the lost answer told with the count of its rows")
            for width, height in SIZES:
                self.resize(desktop, width, height)
                # The smallest window shows the newest row's buttons, the others both rows'.
                rows = 1 if height < 700 else 2
                shot = wait_for_screen(desktop, lambda shot, rows=rows: len(outgoing_buttons(shot)) == 2 * rows,
                                       f"the rows' buttons at {width}x{height}")
                shot.save_png(temporary_png(f"kestrion-unsent-rows-{width}x{height}.png"))
            self.resize(desktop, 1040, 700)

            self.server.set_faults([])
            os.remove(self.hold)
            wait_until(lambda: self.sent_texts() == [HELD], "the held message answered once let go")
            shot = wait_for_screen(desktop, lambda shot: click_outgoing_button(desktop, shot, 0, click=False),
                                   "the failed row's Send again")
            click_outgoing_button(desktop, shot, 0)
            wait_until(lambda: self.sent_texts() == [HELD, FAILED], "the failed message sent again")
            desktop.wait_for_status(lambda text: text.endswith(". 1 unsent message waits in its conversation."),
                                    "the count of the one row left")

            # Its row is gone: the first buttons now are the uncertain row's, whose second is Edit. The
            # server is asked first whether it holds it; it does not, so the text goes to the composer.
            shot = wait_for_screen(desktop, lambda shot: len(outgoing_buttons(shot)) == 2,
                                   "one row with buttons left")
            click_outgoing_button(desktop, shot, 1)
            wait_for_screen(desktop, lambda shot: not outgoing_buttons(shot), "the row taken back")
            wait_until(lambda: desktop.status_line() is None, "the status line empty with no row left")
            desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
            desktop.key("Return")
            wait_until(lambda: self.sent_texts() == [HELD, FAILED, LOST], "the edited message sent from the composer")
            stored = self.server.client(self.identity).call("GET", self.path)
            self.assertEqual([message["content"] for message in stored], [*EARLIER, HELD, FAILED, LOST])


    def test_a_row_that_may_be_on_the_server_asks_the_user(self):
        # The last session's rows, from a file that says nothing of what its desktop saw of #general: the
        # server holds a message of each one's words, which may be its copy or an earlier message. Rows
        # in the order kept: the first is taken as sent, the second sent anyway.
        config = os.path.join(self.home.path, ".config", "Kestrion", "Kestrion", "config")
        os.makedirs(config, exist_ok=True)
        taken, sent_anyway = EARLIER
        with open(os.path.join(config, "unsent-messages.json"), "w", encoding="utf-8") as file:
            json.dump([{"server": self.server.base_url, "place": "channel", "conversation": self.general, "text": text,
                        "maybe_stored": True, "failure": "the connection was lost"} for text in EARLIER], file)
        with Desktop(self.display, self.server, home=self.home, identity=self.identity) as desktop:
            self.resize(desktop, 1040, 700)
            desktop.wait_for_status(lambda text: text.startswith("2 unsent messages from the last session"),
                                    "the last session's rows")
            # #general's page holds a message of each one's words: each row asks.
            wait_until(lambda: undecided_rows(config) == 2, "both rows asking on disk")
            shot = wait_for_screen(desktop, lambda shot: asking_rows(shot) == 2, "the rows that ask drawn")
            shot.save_png(temporary_png("kestrion-unsent-rows-asking.png"))
            self.assertEqual(self.posts(), [], "nothing posted without the user")

            # The first row: "It was sent". The second: "Send anyway", posted at once.
            click_outgoing_button(desktop, shot, 0)
            desktop.wait_for_status(lambda text: text.startswith("The message on the server was taken as this one"),
                                    "taken as sent")
            shot = wait_for_screen(desktop, lambda shot: len(outgoing_buttons(shot)) == 2, "one row left asking")
            self.assertEqual(self.posts(), [])
            click_outgoing_button(desktop, shot, 1)
            wait_until(lambda: self.sent_texts() == [sent_anyway], "sent anyway")
            wait_for_screen(desktop, lambda shot: not outgoing_buttons(shot), "no row left")
            wait_until(lambda: undecided_rows(config) == 0 and not kept_records(config), "nothing kept")
        stored = self.server.client(self.identity).call("GET", self.path)
        self.assertEqual([message["content"] for message in stored], [taken, sent_anyway, sent_anyway])
        with Desktop(self.display, self.server, home=self.home, identity=self.identity) as desktop:
            wait_until(lambda: any(r["method"] == "GET" and r["path"] == self.path for r in self.server.requests()),
                       "#general's first page at the next start")
            self.assertEqual(kept_records(config), [], "no row at the next start")


def asking_rows(shot):
    """The rows drawn with the buttons of a row that asks: "Send anyway" after "It was sent" lies further
    from it than "Edit" after "Send again" does."""
    buttons = outgoing_buttons(shot)
    pairs = list(zip(buttons[0::2], buttons[1::2]))
    return sum(1 for first, second in pairs if second[0] - first[0] > ASKING_BUTTONS_APART)


def kept_records(config):
    """The records of the desktops' own files in unsent/."""
    folder = os.path.join(config, "unsent")
    records = []
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name.endswith(".json"):
            with open(os.path.join(folder, name), encoding="utf-8") as file:
                records += json.load(file)
    return records


def undecided_rows(config):
    return sum(1 for record in kept_records(config) if record.get("undecided_copy"))


if __name__ == "__main__":
    unittest.main()
