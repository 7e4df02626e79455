"""The desktop against a server that floods or barely moves, as a user meets it: a thousand direct
messages in conversations the desktop does not know arrive at once on its stream, and the desktop keeps a
bounded number of threads and descriptors and still sends what the user types; a channel list that comes
a byte a second does not stop the next background sync."""

import base64
import json
import os
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "desktop_views"))
from kestrion_desktop import Desktop, TestServer, Xvfb, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_conversation_views import ACCENT, CENTRAL_LEFT, COMPOSER_Y, SIDEBAR_ROWS, find_colour, wait_for_screen  # noqa: E402

DM_EVENTS = "/api/v1/dms/events"
DM_LIST = "/api/v1/dms"
FLOOD_FRAMES = 1000
# The window's own threads (the software renderer starts one per core), the two streams, the long
# poll and the job threads, with room to spare; one thread per frame would pass these at once.
THREAD_BOUND = 80
DESCRIPTOR_BOUND = 100
# One fetch of the list is out at a time, the frames that come meanwhile waiting behind it as one: the
# flood costs as many fetches as it outlasts (three here, eight under the sanitizers), never one per frame.
LIST_FETCHES_BOUND = FLOOD_FRAMES // 50
SAMPLE_SECONDS = 0.01
TYPED = "still answering"
TRICKLE_MS = 1000
# Channel names that make the trickled list take minutes, far beyond the wait for the sync.
LONG_CHANNEL_NAMES = [f"a-channel-with-a-long-name-{n:02d}" for n in range(6)]
# The sync runs 25 s after the start; this only ends a hung test.
SYNC_SECONDS = 75


class ProcessSampler:
    """The most threads and open descriptors `pid` has had, read from /proc as often as it can."""

    def __init__(self, pid):
        self.pid = pid
        self.most_threads = 0
        self.most_descriptors = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            try:
                with open(f"/proc/{self.pid}/status", encoding="ascii") as status:
                    threads = next(int(line.split()[1]) for line in status if line.startswith("Threads:"))
                descriptors = len(os.listdir(f"/proc/{self.pid}/fd"))
            except (OSError, StopIteration):
                return
            self.most_threads = max(self.most_threads, threads)
            self.most_descriptors = max(self.most_descriptors, descriptors)
            self._stop.wait(SAMPLE_SECONDS)

    def stop(self):
        self._stop.set()
        self._thread.join()


class BurstsAndTrickles(unittest.TestCase):
    def setUp(self):
        self.display = Xvfb()
        self.server = TestServer()
        friend = self.server.client()
        created = friend.create_server("Burst Lab", "Ada")
        self.server_id = created["id"]
        self.channels_path = f"/api/v1/servers/{self.server_id}/channels"
        for name in LONG_CHANNEL_NAMES:
            friend.call("POST", self.channels_path, {"kind": "text", "name": name})
        self.general = friend.call("GET", self.channels_path)[0]["id"]
        self.home = TempHome()
        self.identity = self.home.write_identity()
        self.server.client(self.identity).join(created["invite"], "You")

    def tearDown(self):
        self.home.remove()
        self.server.stop()
        self.display.stop()

    def requests_to(self, path, method="GET"):
        return [r for r in self.server.requests() if r["path"] == path and r["method"] == method]

    def test_a_flood_of_unknown_direct_messages_keeps_the_desktop_bounded_and_answering(self):
        self.server.set_faults([{"method": "GET", "path": DM_EVENTS, "dm_flood": FLOOD_FRAMES, "times": 1}])
        with Desktop(self.display, self.server, home=self.home, identity=self.identity) as desktop:
            sampler = ProcessSampler(desktop.process.pid)
            try:
                wait_until(lambda: self.requests_to(DM_EVENTS), "the flooded stream opened")
                wait_for_screen(desktop, lambda shot: find_colour(shot, ACCENT, *SIDEBAR_ROWS), "the first channel open")
                desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
                desktop.type_text(TYPED)
                desktop.key("Return")
                posts = f"/api/v1/channels/{self.general}/messages"
                sent = wait_until(lambda: self.requests_to(posts, "POST"), "the typed message sent")
                self.assertEqual(json.loads(base64.b64decode(sent[0]["body_base64"]))["content"], TYPED)
            finally:
                sampler.stop()
            self.assertLessEqual(sampler.most_threads, THREAD_BOUND)
            self.assertLessEqual(sampler.most_descriptors, DESCRIPTOR_BOUND)
            self.assertLessEqual(len(self.requests_to(DM_LIST)), LIST_FETCHES_BOUND)

    def test_a_trickled_channel_list_does_not_stop_the_next_sync(self):
        self.server.set_faults([{"method": "GET", "path": self.channels_path, "trickle_ms": TRICKLE_MS, "times": 1}])
        with Desktop(self.display, self.server, home=self.home, identity=self.identity):
            wait_until(lambda: self.requests_to(self.channels_path), "the channel list on its way")
            presence = f"/api/v1/servers/{self.server_id}/presence"
            wait_until(lambda: self.requests_to(presence, "POST"), "the background sync", SYNC_SECONDS)


if __name__ == "__main__":
    unittest.main()
