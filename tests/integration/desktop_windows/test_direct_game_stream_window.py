"""The Remote control window's direct game stream from the host's desktop, with a stand-in capture and the
controller's command-line viewer: the host's "Connecting direct game stream to viewer" goes once the
stream's media flows, while its worker runs on."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "screen_share"))
from remote_control_window import (RemoteControlWindowCase, STEP_SECONDS, User,  # noqa: E402
                                   first_row_after, plain_buttons, running_worker, sections, temporary_png,
                                   text_fields, wait_until)
from remote_fixture import Subprocess, free_udp_port, wait_until_bound  # noqa: E402
from screen_fixtures import STAND_IN_PROBE, StandIns, recording_player  # noqa: E402

# The stand-in capture writes a transport-stream-sized chunk now and then until its reader goes away.
CAPTURE_CHUNK_BYTES = 1316
CAPTURE_LOOP = f'while :; do head -c {CAPTURE_CHUNK_BYTES} /dev/urandom || exit 0; sleep 0.05; done\n'
CONNECTING_TEXT = "Connecting direct game stream to viewer"
VIEWER_WAIT_SECONDS = 600   # only ends a viewer the test left behind


def recorded_bytes(record):
    try:
        return os.path.getsize(record)
    except FileNotFoundError:
        return 0


class DirectGameStreamWindow(RemoteControlWindowCase):
    def host_environment(self):
        self.standins = StandIns()
        self.addCleanup(self.standins.remove)
        self.standins.add("ffmpeg", STAND_IN_PROBE + CAPTURE_LOOP)
        self.record = recording_player(self.standins)
        return self.standins.environment()

    def start_viewer(self, request, port):
        """The controller's viewer, listening before the host starts its stream."""
        viewer = Subprocess.kestrion(["p2p-watch-screen", "--bind", f"127.0.0.1:{port}", "--timeout-seconds",
                                      str(VIEWER_WAIT_SECONDS), "--", request["id"], self.host_identity.key_text],
                                     self.controller_home, self.server.base_url,
                                     env={**self.standins.environment(), "DISPLAY": self.host_display.display})
        self.addCleanup(viewer.stop)
        self.assertTrue(wait_until_bound(port, STEP_SECONDS), "the viewer did not bind")
        return viewer

    def accepted_on_host(self):
        """Asked from the controller's window, accepted by the host through the server, and the host's
        window refreshed: gives the request, the host and its window's box."""
        host, controller = User(self.host), User(self.controller)
        host.open_server()   # the background sync looks for requests of the selected server
        request = self.ask_for_control(controller)
        # The sync brings the new request and opens the window on the host; it may list the controller
        # among the people, with a button of its own, once the members are known.
        _, (refresh, *_) = host.window_with(3, "the request on the host", kind=plain_buttons, at_least=True)
        permissions = {"keyboard": True, "mouse": False, "gamepad": False}
        self.owner.call("PATCH", f"/api/v1/remote-access/{request['id']}", {"accepted": True,
                                                                            "permissions": permissions})
        host.press(refresh)
        return request, host

    def test_the_hosts_connecting_status_goes_once_the_stream_flows(self):
        request, host = self.accepted_on_host()
        viewer_port = free_udp_port()
        self.start_viewer(request, viewer_port)

        box, _ = host.window_with(6, "the accepted request's controls", kind=plain_buttons, at_least=True)
        host.press(sections(host.shot(), box)[1])    # "Direct game stream"
        _, (_, viewer_address) = host.window_with(2, "the viewer address field", kind=text_fields)
        self.type_into(host, viewer_address, f"127.0.0.1:{viewer_port}")
        host.press(sections(host.shot(), box)[1])    # closed again: the request is in view
        host.window_with(1, "the viewer address field gone", kind=text_fields)
        _, found = host.window_with(6, "the accepted request's controls", kind=plain_buttons, at_least=True)
        host.shot().save_png(temporary_png("direct-game-stream-host-accepted.png"))
        # The request's last button, below "End session", "Revoke keyboard" and "Start input host", right
        # of "Share direct address".
        host.press(max(found, key=lambda button: (button.y, button.x)))   # "Stream game to requester"

        wait_until(lambda: running_worker(self.host, "p2p-share-desktop") == [
            "p2p-share-desktop", f"127.0.0.1:{viewer_port}", request["id"], self.controller_identity.key_text,
            "--width", "1280", "--height", "720", "--fps", "30", "--bitrate-kbps", "2500"],
            "the host's stream worker", STEP_SECONDS)
        wait_until(lambda: recorded_bytes(self.record) > 0, "the viewer's player to get the stream", STEP_SECONDS)
        # Its frames come for the session's checks too: the status goes with no input.
        wait_until(lambda: self.host.status_line() != CONNECTING_TEXT, "the connecting status to go", STEP_SECONDS)
        host.shot().save_png(temporary_png("direct-game-stream-host-flowing.png"))
        self.assertIsNotNone(running_worker(self.host, "p2p-share-desktop"), "the stream ended")
        self.assertIsNone(self.host.status_line())


if __name__ == "__main__":
    unittest.main()
