"""The Screen sharing window of two desktop instances, each on a display of its own, against the test
server with the real share-desktop and watch-screen workers and stand-in capture and player programs:
the settings chosen in the window reach the capture, the other instance's player gets the stream, and
"Stop sharing" ends the capture and, through the relay, the viewer's player, whose user is told."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "screen_share"))
from window_steps import (STEP_SECONDS, User, close_and_check_workers_end, left_neighbour, running_worker,  # noqa: E402
                          selected_entries)
from kestrion_desktop import Desktop, TempHome, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from window_finder import sliders, text_bands  # noqa: E402
from window_user import SIDEBAR  # noqa: E402
from screen_fixtures import STAND_IN_PROBE, StandIns, process_ended, recording_player, wait_for_recording  # noqa: E402

# The stand-in capture writes a transport-stream-sized chunk now and then until its reader goes away,
# as FFmpeg does when the pipe breaks.
CAPTURE_CHUNK_BYTES = 1316
CAPTURE_LOOP = f'while :; do head -c {CAPTURE_CHUNK_BYTES} /dev/urandom || exit 0; sleep 0.05; done\n'
CHOSEN_BITRATE_KBPS = "3000"
CHANNEL_LINES = 4   # TEXT CHANNELS, general, VOICE CHANNELS, Stage: nobody listed under Stage


def read_lines(path):
    with open(path, encoding="utf-8") as file:
        return file.read().splitlines()


def whole_line_in(path):
    try:
        with open(path, encoding="ascii") as file:
            text = file.read()
        return int(text) if text.endswith("\n") else None
    except FileNotFoundError:
        return None


class ScreenSharingWindow(unittest.TestCase):
    def setUp(self):
        self.standins = StandIns()
        self.addCleanup(self.standins.remove)
        folder = self.standins.folder
        self.capture_pid_path = os.path.join(folder, "ffmpeg.pid")
        self.capture_args_path = os.path.join(folder, "ffmpeg.args")
        self.standins.add("ffmpeg", STAND_IN_PROBE + f'echo $$ > "{self.capture_pid_path}"\n'
                                                     f'printf "%s\\n" "$@" > "{self.capture_args_path}"\n'
                                                     + CAPTURE_LOOP)
        self.record = recording_player(self.standins)

        self.server = TestServer()
        self.addCleanup(self.server.stop)
        sharer_home, viewer_home = TempHome(), TempHome()
        self.addCleanup(sharer_home.remove)
        self.addCleanup(viewer_home.remove)
        sharer_identity, viewer_identity = sharer_home.write_identity(), viewer_home.write_identity()
        owner = self.server.client(sharer_identity)
        created = owner.create_server(name="Studio", display_name="Sharer")
        self.channel = owner.call("POST", f"/api/v1/servers/{created['id']}/channels",
                                  {"name": "Stage", "kind": "voice"})["id"]
        self.server.client(viewer_identity).join(created["invite"], display_name="Viewer")
        self.observer = owner

        environment = self.standins.environment()
        self.sharer = self.desktop(sharer_home, sharer_identity, environment)
        self.viewer = self.desktop(viewer_home, viewer_identity, environment)

    def desktop(self, home, identity, environment):
        display = Xvfb()
        self.addCleanup(display.stop)
        desktop = Desktop(display, self.server, home=home, identity=identity, env=environment)
        self.addCleanup(desktop.stop)
        # Screen sharing opens below the Voice channel window, both whole, and stays where it is when
        # the sharing banner comes above them.
        desktop.fill_display(keep_width=True)
        return desktop

    def open_screen_window(self, user):
        """Server, voice channel, then "Screen sharing…" of the Voice channel window; gives the Screen
        sharing window's box and its two buttons ("Share my screen" or "Stop sharing", "Watch current
        share")."""
        user.open_server()
        user.open_voice_channel()
        voice, voice_buttons = user.window_with(2, "the Voice channel window")
        user.press(voice_buttons[-1])
        return user.window_with(2, "the Screen sharing window", other_than=voice)

    def share_running(self):
        return self.observer.request("GET", f"/api/v1/channels/{self.channel}/screen").status == 200

    def test_share_with_the_chosen_settings_watch_it_and_stop_it(self):
        sharer = User(self.sharer)
        box, (share_button, _) = self.open_screen_window(sharer)

        quality, frame_rate = selected_entries(sharer.shot(), box)
        sharer.press(left_neighbour(quality))      # "480p" beside "720p"
        sharer.press(left_neighbour(frame_rate))   # "15 FPS" beside "30 FPS"
        wait_until(lambda: [entry[2] for entry in selected_entries(sharer.shot(), box)]
                   == [quality[2] - (quality[3] - quality[2] + 1), frame_rate[2] - (frame_rate[3] - frame_rate[2] + 1)],
                   "480p and 15 FPS to be selected", STEP_SECONDS)
        # Ctrl+click turns the bitrate slider into a number field, as for any slider of the toolkit.
        bitrate = sliders(sharer.shot(), box)[0]
        self.sharer.key_down("ctrl")
        self.sharer.click(*bitrate.centre)
        self.sharer.key_up("ctrl")
        self.sharer.key("ctrl+a")
        self.sharer.type_text(CHOSEN_BITRATE_KBPS)
        self.sharer.key("Return")

        sharer.press(share_button)
        expected_worker = ["share-desktop", self.channel, "--width", "854", "--height", "480", "--fps", "15",
                           "--bitrate-kbps", CHOSEN_BITRATE_KBPS]
        wait_until(lambda: running_worker(self.sharer, "share-desktop") == expected_worker,
                   "the share-desktop worker with the window's settings", STEP_SECONDS)
        capture_pid = wait_until(lambda: whole_line_in(self.capture_pid_path), "the capture to start", STEP_SECONDS)
        wait_until(lambda: os.path.exists(self.capture_args_path) and read_lines(self.capture_args_path),
                   "the capture's arguments", STEP_SECONDS)
        capture = read_lines(self.capture_args_path)
        self.assertEqual(capture[capture.index("-framerate") + 1], "15")
        self.assertTrue(capture[capture.index("-vf") + 1].startswith("scale=854:480:"), capture)
        self.assertEqual(capture[capture.index("-b:v") + 1], CHOSEN_BITRATE_KBPS + "k")
        wait_until(self.share_running, "the share to be announced", STEP_SECONDS)

        viewer = User(self.viewer)
        _, (_, watch_button) = self.open_screen_window(viewer)
        viewer.press(watch_button)
        wait_until(lambda: running_worker(self.viewer, "watch-screen") == ["watch-screen", self.channel],
                   "the watch-screen worker", STEP_SECONDS)
        wait_until(lambda: os.path.exists(self.record) and os.path.getsize(self.record) > 0,
                   "the viewer's player to receive the stream", STEP_SECONDS)

        # The same place of the window now holds "Stop sharing", a shorter label (the window itself may stand
        # lower, below a status line that took a second row).
        sharing, (stop_button, _) = sharer.window_with(2, "the Screen sharing window while sharing")
        self.assertEqual((stop_button.x - sharing.x, stop_button.y - sharing.y),
                         (share_button.x - box.x, share_button.y - box.y))
        self.assertLess(stop_button.width, share_button.width)
        sharer.press(stop_button)
        wait_until(lambda: running_worker(self.sharer, "share-desktop") is None, "the share to stop", STEP_SECONDS)
        wait_until(lambda: process_ended(capture_pid), "the capture to end", STEP_SECONDS)
        wait_until(lambda: running_worker(self.viewer, "watch-screen") is None, "the viewer to end", STEP_SECONDS)
        self.viewer.wait_for_status(lambda text: text == "The screen share you were watching has ended",
                                    "the viewer told that the share ended", STEP_SECONDS)
        told = viewer.shot()
        told.save_png(temporary_png("screen-share-viewer-told.png"))
        # The sharer's row under Stage, with its "sharing" mark, went before the word came.
        self.assertEqual(len(text_bands(told, SIDEBAR)), CHANNEL_LINES)
        wait_for_recording(self.record)
        with open(self.viewer.worker_log_path, encoding="utf-8") as log:
            self.assertIn('"viewed": true', log.read())

        for desktop in (self.sharer, self.viewer):
            close_and_check_workers_end(self, desktop)


if __name__ == "__main__":
    unittest.main()
