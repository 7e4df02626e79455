"""The Remote control window between two identities: the keys typed into the controller's window are
injected on the host's display and Escape stops the sender leaving nothing held there; either side's end
of the session ends it for the other."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_control_window import (RemoteControlWindowCase, STEP_SECONDS, User,  # noqa: E402
                                   close_and_check_workers_end, first_row_after, plain_buttons, running_worker,
                                   temporary_png, wait_until)


class RemoteControlWindow(RemoteControlWindowCase):
    def test_request_accept_host_control_and_escape(self):
        self.start_controlling()
        self.controller.focus()
        self.controller.key_down("w")
        self.assertTrue(self.x.wait_for(lambda: self.x.key_down("w"), STEP_SECONDS), "w was not injected")
        self.controller.key_up("w")
        self.assertTrue(self.x.wait_for(lambda: not self.x.key_down("w"), STEP_SECONDS), "w stayed down")
        self.controller.key_down("a")
        self.addCleanup(self.controller.key_up, "a")
        self.assertTrue(self.x.wait_for(lambda: self.x.key_down("a"), STEP_SECONDS), "a was not injected")
        self.controller.key("Escape")
        wait_until(lambda: running_worker(self.controller, "control-stream") is None, "the sender to stop",
                   STEP_SECONDS)
        self.assertTrue(self.x.wait_for(lambda: not self.x.key_down("a"), STEP_SECONDS), "a stayed held")
        self.assertIsNotNone(running_worker(self.host, "control-receive"), "the input host ended with the sender")

        for desktop in (self.controller, self.host):
            close_and_check_workers_end(self, desktop)
        self.assertFalse(self.x.key_down("a"))

    def test_the_host_ending_the_session_stops_the_controller(self):
        request, host, _ = self.start_controlling()
        _, found = host.window_with(6, "the running session's controls on the host", kind=plain_buttons,
                                    at_least=True)   # the last row may lie below the window's fold
        host.shot().save_png(temporary_png("remote-control-host-running.png"))
        end_session = first_row_after(found, found[1].y)[0]   # below "Request control": "End session" first
        host.press(end_session)
        wait_until(lambda: self.requests()[0]["status"] == "ended", "the session ended on the server", STEP_SECONDS)
        wait_until(lambda: running_worker(self.host, "control-receive") is None, "the input host to stop",
                   STEP_SECONDS)
        wait_until(lambda: running_worker(self.controller, "control-stream") is None, "the controller's sender to stop",
                   STEP_SECONDS)
        self.controller.wait_for_status(lambda text: text == "Remote control stopped: the session has ended",
                                        "the controller told", STEP_SECONDS)
        User(self.controller).shot().save_png(temporary_png("remote-control-controller-ended.png"))
        host.shot().save_png(temporary_png("remote-control-host-ended.png"))

    def test_the_controller_closing_ends_the_hosts_session(self):
        request, host, _ = self.start_controlling()
        close_and_check_workers_end(self, self.controller)
        self.assertEqual(self.requests()[0]["status"], "ended", "the session was ended as the window closed")
        wait_until(lambda: running_worker(self.host, "control-receive") is None, "the input host to stop",
                   STEP_SECONDS)
        self.host.wait_for_status(lambda text: text == "Remote control stopped: the session has ended",
                                  "the host told", STEP_SECONDS)
        host.shot().save_png(temporary_png("remote-control-host-controller-gone.png"))


if __name__ == "__main__":
    unittest.main()
