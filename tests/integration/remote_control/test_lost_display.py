"""control-receive whose X server goes away in the middle of a session: it ends with its error and exit
status 1 through its own error path, not in Xlib's default handler and not by a signal."""

import signal
import unittest

from remote_fixture import (RUN_SECONDS, SessionTestCase, Stream, Subprocess, XState, Xvfb, free_udp_port,
                            host_args, wait_until_bound)


class LostDisplay(SessionTestCase):
    def test_the_host_reports_the_lost_display_and_exits_with_status_1(self):
        for held in (False, True):
            with self.subTest(key_held=held):
                xvfb = Xvfb()
                self.addCleanup(lambda: xvfb.process.poll() is None and xvfb.stop())
                port = free_udp_port()
                host = Subprocess.kestrion(
                    host_args(self.request, port, "--keyboard", "--inject", "--keyboard-policy", "full"),
                    self.request.host_home, self.server.base_url, env={"DISPLAY": xvfb.display})
                self.addCleanup(host.stop)
                self.assertTrue(wait_until_bound(port), "the host did not bind")
                stream = Stream(self.request, self.server, port, xvfb.display)
                self.addCleanup(stream.kill)
                self.assertTrue(host.read_stderr_line(timeout=RUN_SECONDS).startswith("Emergency stop: "))
                if held:
                    x = XState(xvfb.display)
                    stream.send("key:a:down")
                    self.assertTrue(x.wait_for(lambda: x.key_down("a")))
                    x.close()
                xvfb.process.send_signal(signal.SIGKILL)
                xvfb.process.wait(RUN_SECONDS)
                status = host.wait(RUN_SECONDS)
                errors = host.remaining_stderr()
                self.assertEqual(status, 1, errors)
                self.assertEqual(host.remaining_stdout(), "")
                self.assertTrue(errors.startswith("Error: "), errors)
                self.assertIn(f'lost the connection to the X display "{xvfb.display}"', errors)
                self.assertNotIn("X connection to", errors)   # Xlib's own last words


if __name__ == "__main__":
    unittest.main()
