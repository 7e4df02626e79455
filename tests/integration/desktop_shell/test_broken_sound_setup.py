"""A broken sound set-up costs the user voice, never the window: with ALSA configured without any device
(ALSA_CONFIG_PATH naming an empty file), PortAudio's ALSA host aborts on an assertion while it lists the
devices. The desktop starts and draws as usual, lists the devices after its first frame in a process of
its own, and the Settings page shows why they are unavailable, in place of the warnings that a machine
without sound devices gets."""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui_windows"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from window_user import CENTRAL_PANEL  # noqa: E402

CENTRAL = (17, 19, 24)
RAIL = (12, 14, 18)
SIDEBAR = (24, 27, 34)
WARNING = (255, 128, 128)


def first_frame_drawn(shot):
    probes = {(38, 690): RAIL, (180, 690): SIDEBAR, (1000, 690): CENTRAL}
    return all(shot.pixel(x, y) == colour for (x, y), colour in probes.items())


def warning_text(shot):
    """Where the Settings page draws in the warning colour, or None before it does."""
    drawn = frozenset((x, y) for y in range(CENTRAL_PANEL.y, CENTRAL_PANEL.y + CENTRAL_PANEL.height)
                      for x in range(CENTRAL_PANEL.x, CENTRAL_PANEL.x + CENTRAL_PANEL.width)
                      if shot.pixel(x, y) == WARNING)
    return drawn or None


class BrokenSoundSetup(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        self.display = Xvfb()
        self.addCleanup(self.display.stop)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.empty_alsa_configuration = os.path.join(folder.name, "asound.conf")
        open(self.empty_alsa_configuration, "w", encoding="utf-8").close()
        # No sound server either: what is left to list is ALSA's own devices.
        self.no_sound_server = {"PULSE_SERVER": f"unix:{folder.name}/none", "PULSE_RUNTIME_PATH": folder.name}

    def settings_warnings(self, name, environment):
        """The Settings page's warning text of a desktop started with `environment`, once it is drawn;
        the window is then closed as the user closes it, and must end normally."""
        desktop = Desktop(self.display, self.server, env=environment)
        self.addCleanup(desktop.stop)
        wait_until(lambda: first_frame_drawn(desktop.screenshot()), "the first frame")
        desktop.key("ctrl+comma")
        shot = [None]

        def warned():
            shot[0] = desktop.screenshot()
            return warning_text(shot[0])
        drawn = wait_until(warned, "the Settings page's word on the audio devices")
        shot[0].save_png(temporary_png(f"kestrion-sound-setup-{name}.png"))
        self.assertIsNone(desktop.process.poll(), "the window is still there")
        desktop.request_close()
        self.assertEqual(desktop.wait_exit(), 0, desktop.output())
        return drawn

    def test_the_window_survives_and_the_settings_page_says_why_voice_is_unavailable(self):
        broken = self.settings_warnings("broken", {**self.no_sound_server,
                                                   "ALSA_CONFIG_PATH": self.empty_alsa_configuration})
        without_devices = self.settings_warnings("without-devices", self.no_sound_server)
        self.assertNotEqual(broken, without_devices, "the listing's failure, not the no-device warnings")


if __name__ == "__main__":
    unittest.main()
