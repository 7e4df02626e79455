"""A broken or hostile server as a user meets it in the window. A proxy's error page of 8 MB leaves
one short status line, the page itself going to the debug log. A channel whose server ignores the page
limit (20,000 messages for `limit=20`) shows one page, so a few turns of the wheel reach its top and
ask for the page before it. A long poll's answer that carries another channel's messages shows only
the open channel's. A server name of 16 million characters is cut where it is drawn and the window
keeps answering: its rename field starts empty (the name cannot be shown whole) and sends what was
typed.
"""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, HERE)
from kestrion_desktop import Desktop, DisplayAndServer, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_conversation_views import (ACCENT, BUTTON_FILL, CENTRAL_LEFT, COMPOSER_Y,  # noqa: E402
                                     FIRST_SERVER_BUTTON_Y, SCROLL_NOTCHES, find_colour,
                                     messages_requests)
from test_long_texts import MESSAGE_AREA, link_blue, wait_for_screen  # noqa: E402
import test_script_texts as scripts  # noqa: E402

PROXY_PAGE = ("<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
              "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n")
EIGHT_MB = 8 << 20
LONGEST_STATUS = 420          # "server returned 502 Bad Gateway: " and a few hundred characters of the page
JSON = {"content-type": "application/json"}
FLOOD = 20_000
# The flood page is made, sent and read before the first long poll: on a loaded machine that takes a while.
FLOOD_PAGE_SECONDS = 90
FLOOD_SERIES, LIVE_SERIES = 1, 2
HUGE_NAME = {"text": "N", "repeat": 16_000_000}
RAIL_BUTTON_EDGE_X = 14
SEARCH_FIELD_BOTTOM = 100


def flood_id(index):
    """The id the test server gives the `index`th message of the flood (hostile_replies.message_id)."""
    return f"00000000-0000-4000-8{FLOOD_SERIES:03x}-{0:04x}{index:08x}"


def emoji_yellow(pixel):
    red, green, blue = pixel
    return red > 200 and green > 140 and blue < 120


def any_pixel(shot, test, area):
    left, top, right, bottom = area
    return any(test(shot.pixel(x, y)) for y in range(top, bottom) for x in range(left, right))


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace", newline="") as file:
            return file.read()
    except FileNotFoundError:
        return ""


def name_field(shot):
    """The centre of Server settings' name field: the first field of its width below the search field
    (which is as wide)."""
    for y in range(SEARCH_FIELD_BOTTOM, scripts.WINDOW_HEIGHT - 100):
        x = 0
        while x < scripts.WINDOW_WIDTH - scripts.NAME_FIELD_WIDTH:
            if shot.pixel(x, y) != scripts.FIELD_FILL:
                x += 1
                continue
            end = x
            while end < scripts.WINDOW_WIDTH and shot.pixel(end, y) == scripts.FIELD_FILL:
                end += 1
            if abs((end - x) - scripts.NAME_FIELD_WIDTH) <= 4:
                return x + 20, y + 2
            x = end
    return None


class HostileServerTest(DisplayAndServer, unittest.TestCase):
    def tearDown(self):
        self.server.set_faults([])

    def new_user(self):
        home = TempHome()
        self.addCleanup(home.remove)
        return home, home.write_identity()

    def test_a_proxy_error_page_is_one_short_status_line(self):
        self.server.set_faults([{"method": "GET", "path": "/api/v1/dms", "status": 502, "body": PROXY_PAGE,
                                 "repeat": EIGHT_MB // len(PROXY_PAGE), "headers": {"content-type": "text/html"}}])
        home, identity = self.new_user()
        with Desktop(self.display, self.server, home=home, identity=identity) as desktop:
            status = desktop.wait_for_status(lambda text: text.startswith("server returned 502"), "the refusal")
            self.assertNotIn("\n", status)
            self.assertLessEqual(len(status), LONGEST_STATUS)
            self.assertTrue(status.startswith("server returned 502 Bad Gateway: 502 Bad Gateway 502 Bad Gateway "
                                              "nginx 502 Bad Gateway"), status)
            self.assertTrue(status.endswith("…"), status)
            log = wait_until(lambda: (lambda text: "</html>" in text and text)(read_text(desktop.worker_log_path)),
                             "the page in the debug log")
            self.assertIn("request GET /api/v1/dms refused: " + status + "\n" + PROXY_PAGE, log)
            self.assertLess(len(log), 64 * 1024)
            desktop.screenshot().save_png(temporary_png("kestrion-hostile-proxy-page.png"))

    def test_a_flooded_channel_keeps_one_page_and_its_own_live_messages(self):
        home, identity = self.new_user()
        owner = self.server.client(identity)
        server_id = owner.create_server("Flood", "You")["id"]
        general = owner.call("GET", f"/api/v1/servers/{server_id}/channels")[0]["id"]
        other = owner.call("POST", f"/api/v1/servers/{server_id}/channels", {"kind": "text", "name": "other"})["id"]
        hold = tempfile.NamedTemporaryFile(prefix="kestrion-hold-")
        self.addCleanup(hold.close)
        path = f"/api/v1/channels/{general}/messages"
        self.server.set_faults([
            {"method": "GET", "path": path, "query_key": "before", "status": 200, "body": "[]", "headers": JSON},
            {"method": "GET", "path": path, "query_key": "wait", "times": 1, "status": 200, "headers": JSON,
             "series": LIVE_SERIES,
             "messages": [{"count": 2, "channel_id": general, "content": "😀 live", "first_at": 1_900_000_000},
                          {"count": 3, "channel_id": other, "content": "https://foreign.example/leak",
                           "first_at": 1_900_000_100}]},
            {"method": "GET", "path": path, "query_key": "wait", "hold_path": hold.name, "log_hold": True},
            {"method": "GET", "path": path, "status": 200, "headers": JSON, "series": FLOOD_SERIES,
             "messages": [{"count": FLOOD, "channel_id": general}]},
        ])
        with Desktop(self.display, self.server, home=home, identity=identity) as desktop:
            # The second long poll is armed once the first answer has been taken in.
            wait_until(lambda: len(messages_requests(self.server, general, "wait=")) >= 2, "the second long poll",
                       FLOOD_PAGE_SECONDS)
            shot = wait_for_screen(desktop, lambda shot: any_pixel(shot, emoji_yellow, MESSAGE_AREA),
                                   "the live messages of the channel drawn")
            shot.save_png(temporary_png("kestrion-hostile-flood.png"))
            self.assertFalse(any_pixel(shot, link_blue, MESSAGE_AREA), "another channel's messages are shown")

            desktop.mouse_move(CENTRAL_LEFT + 300, 300)
            for _ in range(SCROLL_NOTCHES):
                desktop.click(CENTRAL_LEFT + 300, 300, button=4)
            older = wait_until(lambda: messages_requests(self.server, general, "before="), "the page before the first")
            self.assertEqual(older[0]["query"], f"limit=20&before={flood_id(FLOOD - 20)}")

    def test_a_huge_server_name_is_cut_and_the_window_answers(self):
        home, identity = self.new_user()
        server_id = self.server.client(identity).create_server("Lab", "You")["id"]
        self.server.set_faults([{"method": "GET", "path": "/api/v1/servers", "server_name": HUGE_NAME},
                                {"method": "GET", "path": "/api/v1/servers/events", "server_name": HUGE_NAME}])
        with Desktop(self.display, self.server, home=home, identity=identity) as desktop:
            # Left of the button's letter: the selected fill.
            wait_until(lambda: desktop.screenshot().pixel(RAIL_BUTTON_EDGE_X, FIRST_SERVER_BUTTON_Y) == ACCENT,
                       "the server opened")
            desktop.mouse_move(scripts.WINDOW_WIDTH - 100, scripts.WINDOW_HEIGHT - 100)
            manage = wait_until(lambda: find_colour(desktop.screenshot(), BUTTON_FILL, *scripts.SIDEBAR_HEADER),
                                "the Manage button")
            desktop.screenshot().save_png(temporary_png("kestrion-hostile-name.png"))
            desktop.click(manage[0] + 4, manage[1] + 4)
            field = wait_until(lambda: name_field(desktop.screenshot()), "the server name field")
            desktop.click(*field)
            desktop.type_text("Renamed")
            desktop.screenshot().save_png(temporary_png("kestrion-hostile-name-settings.png"))
            _, rename = wait_until(lambda: scripts.ScriptTextsTest.rename_controls(desktop.screenshot()),
                                   "the Rename button")
            desktop.click(*rename)
            wait_until(lambda: scripts.renamed_to(self.server, server_id), "the rename at the server")
            self.assertEqual(scripts.renamed_to(self.server, server_id), ["Renamed"])
            desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
            desktop.screenshot().save_png(temporary_png("kestrion-hostile-name-renamed.png"))


if __name__ == "__main__":
    unittest.main()
