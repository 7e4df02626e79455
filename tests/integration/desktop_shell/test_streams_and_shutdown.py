"""The desktop's live connections and its end, as a user meets them: both event streams reach the
server on start, the direct-message stream first; and a user in a voice call who closes the window (no
tray on this session) ends the application normally, its voice worker stopped and reaped by it."""

import ctypes
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "voice"))
from desktop_processes import child_processes, read_text  # noqa: E402
from kestrion_desktop import Desktop, Identity, TestServer, Xvfb, new_home_with, temporary_png, wait_until  # noqa: E402
from test_voice_call import PulseServer  # noqa: E402

STREAMS = ("/api/v1/dms/events", "/api/v1/servers/events")
PR_SET_CHILD_SUBREAPER = 36
HOVERED_FILL = (42, 47, 59)          # a button under the pointer
IDLE_POINT = (1030, 690)             # a corner of the central panel where nothing is drawn
FIRST_SERVER_BUTTON = (38, 62)
VOICE_CHANNEL_ROW = (150, 137)       # under "VOICE CHANNELS", after the one text channel
VOICE_CHANNEL_HOVER_PROBE = (274, 137)   # the row's right end, clear of its label
TITLE_FILL = (34, 38, 48)            # the title bar of the focused floating window
TITLE_RUN = 40                       # pixels of that fill in a row that make a title bar
# From the first title-bar pixel (inside the window's border) of the Voice channel window, not yet joined:
JOIN_VOICE_OFFSET = (47, 76)         # the Join voice button
JOIN_VOICE_HOVER_OFFSET = (11, 69)   # inside that button, left of its label
RAIL_FILL = (12, 14, 18)
WORKER_SECONDS = 60                  # the sanitized build draws in software: frames can take seconds


def stream_upgrades(server):
    return [request for request in server.requests() if request["path"] in STREAMS]


def floating_window_corner(shot):
    """The top left pixel of the focused floating window's title bar, or None. A title bar is a long run of
    its fill: a field's frame can share that colour in a pixel or two."""
    for y in range(shot.height):
        run_start, run = 0, 0
        for x in range(shot.width):
            if shot.pixel(x, y) == TITLE_FILL:
                run_start, run = (run_start, run + 1) if run else (x, 1)
                if run >= TITLE_RUN:
                    return run_start, y
            else:
                run = 0
    return None


def offset(corner, delta):
    return corner[0] + delta[0], corner[1] + delta[1]


def children_of(pid):
    """The live (or not yet reaped) child processes of `pid`: {pid: command line}."""
    return {child: command for child, (_, command) in child_processes(pid).items()}


def group_alive(group):
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False


class StreamsTest(unittest.TestCase):
    def test_both_event_streams_reach_the_server_direct_messages_first(self):
        with Xvfb() as display, TestServer() as server, Desktop(display, server):
            upgrades = wait_until(lambda: (lambda found: found if len(found) == 2 else None)(stream_upgrades(server)),
                                  "both event streams at the server")
            self.assertEqual([request["path"] for request in upgrades], list(STREAMS))
            for request in upgrades:
                self.assertEqual((request["status"], request["signature"]), (101, "ok"), request)


class CloseStopsWorkerTest(unittest.TestCase):
    def setUp(self):
        # Orphans of the desktop come to this process: a worker the desktop did not reap shows up here.
        libc = ctypes.CDLL(None, use_errno=True)
        self.assertEqual(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0)
        self.pulse = PulseServer()
        self.display = Xvfb()
        self.server = TestServer()
        self.identity = Identity()
        self.home = new_home_with(self.identity)
        owner = self.server.client(self.identity)
        created = owner.create_server("Lab", "Ada")
        self.voice_channel = owner.call("POST", f"/api/v1/servers/{created['id']}/channels",
                                        {"kind": "voice", "name": "Lounge"})["id"]

    def tearDown(self):
        self.home.remove()
        self.server.stop()
        self.display.stop()
        self.pulse.stop()

    def click_when_lit(self, desktop, point, probe):
        """Rests the pointer on the button until it shows the hover fill, then clicks: a slow frame can
        never take the press before it knows where the pointer is."""
        desktop.mouse_move(*point)
        wait_until(lambda: desktop.screenshot().pixel(*probe) == HOVERED_FILL, f"the button at {point} lit",
                   WORKER_SECONDS)
        desktop.click(*point)
        desktop.mouse_move(*IDLE_POINT)

    def test_closing_the_window_in_a_voice_call_stops_the_worker_and_exits(self):
        with Desktop(self.display, self.server, home=self.home, identity=self.identity,
                     env=self.pulse.environment) as desktop:
            wait_until(lambda: desktop.screenshot().pixel(*FIRST_SERVER_BUTTON) != RAIL_FILL, "the server in the rail",
                       WORKER_SECONDS)
            desktop.click(*FIRST_SERVER_BUTTON)
            self.click_when_lit(desktop, VOICE_CHANNEL_ROW, VOICE_CHANNEL_HOVER_PROBE)
            corner = wait_until(lambda: floating_window_corner(desktop.screenshot()), "the Voice channel window",
                                WORKER_SECONDS)
            self.click_when_lit(desktop, offset(corner, JOIN_VOICE_OFFSET), offset(corner, JOIN_VOICE_HOVER_OFFSET))

            def voice_worker():
                workers = [pid for pid, command in children_of(desktop.process.pid).items() if "voice-call" in command]
                return workers[0] if workers else None

            worker = wait_until(voice_worker, "the voice worker", WORKER_SECONDS)
            self.assertEqual(os.getpgid(worker), worker, "the worker leads a process group of its own")
            wait_until(lambda: "[voice]" in read_text(desktop.worker_log_path), "the voice worker's first line in the worker log",
                       WORKER_SECONDS)
            self.assertIn(worker, children_of(desktop.process.pid), "the worker is still running")
            desktop.screenshot().save_png(temporary_png("kestrion-in-voice-call.png"))

            desktop.request_close()
            self.assertEqual(desktop.wait_exit(), 0, desktop.output())
            # Reaped by the desktop before it ended: not handed to this process, no one left in its group.
            with self.assertRaises(ChildProcessError):
                os.waitpid(worker, os.WNOHANG)
            self.assertFalse(group_alive(worker))
            self.assertEqual(children_of(os.getpid()).keys() & {worker}, set())


if __name__ == "__main__":
    unittest.main()
