"""The Remote control window when a worker dies unbidden (kill -9) or is stuck: nothing is left held on the
host's display, and the session ends for both sides, an idle controller included."""

import os
import signal
import sys
import unittest
from types import SimpleNamespace

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_control_window import (ENDED_TEXT, STEP_SECONDS, RemoteControlWindowCase, Stream,  # noqa: E402
                                   User, first_row_after, plain_buttons, running_worker, temporary_png,
                                   wait_until, workers)


class RemoteControlLostWorkers(RemoteControlWindowCase):
    def test_a_killed_input_host_lets_go_of_a_held_key_and_modifier(self):
        """The desktop's capture sends no modifiers: the command-line sender holds Shift and a."""
        request, _, _ = self.start_hosting(keyboard_policy="full")
        sender = Stream(SimpleNamespace(request_id=request["id"], host_identity=self.host_identity,
                                        controller_home=self.controller_home), self.server, self.port,
                        self.host_display.display)
        self.addCleanup(sender.kill)
        for key in ("shift", "a"):   # a modifier, then a key under it
            sender.send(f"key:{key}:down")
            self.assertTrue(self.x.wait_for(lambda: self.x.key_down(key), STEP_SECONDS), f"{key} was not injected")

        self.kill_worker(self.host, "control-receive")
        self.assertTrue(self.x.wait_for(self.nothing_held_on_host, STEP_SECONDS), "keys stayed held on the host")
        wait_until(lambda: self.requests()[0]["status"] == "ended", "the session ended on the server", STEP_SECONDS)

    def test_a_stuck_input_host_ended_from_its_window_lets_go_of_a_held_key_and_modifier(self):
        """A host that cannot end on its stop (stopped here with SIGSTOP) is killed after its grace; the
        desktop lets go of what it held instead."""
        request, host, _ = self.start_hosting(keyboard_policy="full")
        sender = Stream(SimpleNamespace(request_id=request["id"], host_identity=self.host_identity,
                                        controller_home=self.controller_home), self.server, self.port,
                        self.host_display.display)
        self.addCleanup(sender.kill)
        for key in ("shift", "a"):
            sender.send(f"key:{key}:down")
            self.assertTrue(self.x.wait_for(lambda: self.x.key_down(key), STEP_SECONDS), f"{key} was not injected")

        pid = next(pid for pid, command in workers(self.host) if "control-receive" in command)
        os.kill(pid, signal.SIGSTOP)
        _, found = host.window_with(6, "the running session's controls on the host", kind=plain_buttons,
                                    at_least=True)   # the last row may lie below the window's fold
        host.press(first_row_after(found, found[1].y)[0])   # below "Request control": "End session"
        wait_until(lambda: running_worker(self.host, "control-receive") is None, "the input host to be killed",
                   STEP_SECONDS)
        self.assertTrue(self.x.wait_for(self.nothing_held_on_host, STEP_SECONDS), "keys stayed held on the host")

    def test_a_killed_input_host_ends_the_session_for_the_controller(self):
        self.start_controlling()
        self.controller.focus()
        self.controller.key_down("a")
        self.addCleanup(self.controller.key_up, "a")
        self.assertTrue(self.x.wait_for(lambda: self.x.key_down("a"), STEP_SECONDS), "a was not injected")

        self.kill_worker(self.host, "control-receive")
        self.assertTrue(self.x.wait_for(self.nothing_held_on_host, STEP_SECONDS), "a stayed held on the host")
        wait_until(lambda: self.requests()[0]["status"] == "ended", "the session ended on the server", STEP_SECONDS)
        wait_until(lambda: running_worker(self.controller, "control-stream") is None, "the controller's sender to stop",
                   STEP_SECONDS)
        self.controller.wait_for_status(lambda text: text == ENDED_TEXT, "the controller told", STEP_SECONDS)
        User(self.controller).shot().save_png(temporary_png("remote-control-controller-host-killed.png"))
        User(self.host).shot().save_png(temporary_png("remote-control-host-killed.png"))

    def test_a_killed_input_host_ends_the_session_for_an_idle_controller(self):
        """The controller types nothing, so its sender sends nothing that could fail: the window learns
        from its own check of the session, without input to draw the frame that makes it."""
        self.start_controlling()
        self.kill_worker(self.host, "control-receive")
        wait_until(lambda: self.requests()[0]["status"] == "ended", "the session ended on the server", STEP_SECONDS)
        wait_until(lambda: self.controller.status_line() == ENDED_TEXT, "the idle controller told", STEP_SECONDS)
        wait_until(lambda: running_worker(self.controller, "control-stream") is None, "the controller's sender to stop",
                   STEP_SECONDS)

    def test_a_killed_sender_ends_the_session_for_the_host(self):
        request, host, _ = self.start_controlling()
        self.controller.focus()
        self.controller.key_down("a")
        self.addCleanup(self.controller.key_up, "a")
        self.assertTrue(self.x.wait_for(lambda: self.x.key_down("a"), STEP_SECONDS), "a was not injected")

        self.kill_worker(self.controller, "control-stream")
        wait_until(lambda: self.requests()[0]["status"] == "ended", "the session ended on the server", STEP_SECONDS)
        wait_until(lambda: running_worker(self.host, "control-receive") is None, "the input host to stop",
                   STEP_SECONDS)
        self.assertTrue(self.x.wait_for(self.nothing_held_on_host, STEP_SECONDS), "a stayed held on the host")
        self.host.wait_for_status(lambda text: text == ENDED_TEXT, "the host told", STEP_SECONDS)


if __name__ == "__main__":
    unittest.main()
