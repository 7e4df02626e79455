"""Members of a voice call between real desktops: each a user with a desktop on a display of its own,
a PulseAudio server of its own for the voice worker (null sinks, as the voice-call tests use) and a
forwarder in front of the test server that counts what the member sends on the voice relay.

    later = contextlib.ExitStack()            # or a test's addCleanup
    alice, bob = voice_call(server, ("Alice", "Bob"), later.callback)
    alice.join_from_window()                  # the sidebar's voice channel, then "Join voice"
    SteadyTone(alice.pulse)                   # a tone into her microphone, until stopped
    alice.sent()                              # bytes on her voice relay so far
"""

import os
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "voice"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from connection_cutter import ConnectionCutter  # noqa: E402
from desktop_processes import read_text, running_children  # noqa: E402
from kestrion_desktop import Desktop, Xvfb, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_voice_call import PulseServer, SteadyTone  # noqa: E402,F401
from window_finder import focused_window  # noqa: E402
from window_user import WindowUser  # noqa: E402

CALL_SECONDS = 120                 # joining, the key exchange and the first packets, on a loaded machine
VOICE_LINE = 3                     # the sidebar: "TEXT CHANNELS", "# general", "VOICE CHANNELS", the channel
SIDEBAR_LINES = 4
# The Voice channel window's buttons: before joining "Join voice" and "Screen sharing…"; once connected
# the three soundboard buttons, "Leave voice" and "Screen sharing…".
BUTTONS_BEFORE_JOINING = 2
BUTTONS_CONNECTED = 5
JOIN_BUTTON = 0
AIR_HORN_BUTTON = 0
LEAVE_BUTTON = 3
KEY_READY_LINE = "[voice] end-to-end media key ready"
# "Connecting…" and "Reconnecting…" in the Voice channel window: a call that carries no sound (yet).
CAUTION_TEXT = (255, 255, 224)


class VoiceMember:
    def __init__(self, server, name, later, env=None, through_counter=True):
        self.name = name
        self.home = TempHome()
        later(self.home.remove)
        self.identity = self.home.write_identity()
        self.client = server.client(self.identity)
        self.pulse = PulseServer()
        later(self.pulse.stop)
        # The counter is a forwarder of threads in this process; a test that counts nothing and cuts
        # nothing talks to the server straight, as a loaded machine makes the forwarder the slowest hop.
        self.counter = ConnectionCutter(server.port) if through_counter else None
        if self.counter:
            later(self.counter.stop)
        self.server_url = server.base_url
        self.display = Xvfb()
        later(self.display.stop)
        self.later = later
        self.env = {**self.pulse.environment, **(env or {})}
        self.channel = None
        self.channels = {}
        self.desktop = self.user = None

    def start_desktop(self):
        reached_at = types.SimpleNamespace(base_url=self.counter.base_url if self.counter else self.server_url)
        self.desktop = Desktop(self.display, reached_at, home=self.home, identity=self.identity, env=self.env)
        self.later(self.desktop.stop)
        self.user = WindowUser(self.desktop)

    def join_from_window(self):
        """The server in the rail, its voice channel in the sidebar, "Join voice" in the window that
        opens; returns once the window shows the call and the worker holds the call's key."""
        user = self.user
        user.pick_first_server(SIDEBAR_LINES)
        user.click_sidebar_line(VOICE_LINE)
        user.click(user.wait_for_buttons(BUTTONS_BEFORE_JOINING, "the Voice channel window")[JOIN_BUTTON])
        user.wait_for_buttons(BUTTONS_CONNECTED, f"{self.name} connected")
        wait_until(lambda: KEY_READY_LINE in self.worker_log(), f"{self.name}'s worker to hold the call's key",
                   CALL_SECONDS)

    def sent(self):
        return self.counter.bytes_sent(f"/api/v1/channels/{self.channel}/voice/relay")

    def worker_log(self):
        return read_text(self.desktop.worker_log_path)

    def control_flags(self):
        """The first line of the voice control file the desktop writes for its voice worker, as
        (muted, deafened, transmit) texts, or None while there is no worker or no such line."""
        for _pid, command in running_children(self.desktop.process.pid):
            if "voice-call" in command and "--control-file" in command:
                flags = read_text(command[command.index("--control-file") + 1]).split("\n", 1)[0].split()
                return tuple(flags) if len(flags) == 3 else None
        return None

    def in_voice(self, channel=None):
        """The public keys the server lists in the voice channel (by default the member's)."""
        return [p["public_key"] for p in self.client.call("GET", f"/api/v1/channels/{channel or self.channel}/voice")]

    def heading_waits(self, shot=None):
        """Whether the focused window (the Voice channel window) says its call carries no sound yet."""
        shot = shot or self.user.shot()
        box = focused_window(shot)
        return box is not None and any(shot.pixel(x, y) == CAUTION_TEXT for y in range(box.y, box.y + box.height)
                                       for x in range(box.x, box.x + box.width))

    def status_beat(self):
        """The beat of the running voice worker's status file (0 while there is none)."""
        for _pid, command in running_children(self.desktop.process.pid):
            if "voice-call" in command and "--status-file" in command:
                words = (read_text(command[command.index("--status-file") + 1]) or "").split()
                return int(words[1]) if len(words) == 2 and words[1].isdigit() else 0
        return 0

    def voice_workers(self):
        """The process ids of the desktop's voice-call children that are still running."""
        return [pid for pid, command in running_children(self.desktop.process.pid) if "voice-call" in command]


def voice_call(server, names, later, voice_channels=("Talk",), env=None, through_counter=True):
    """Members with those names on one server ("Crew", the first one owns it) that has the voice
    channels named (the first is each member's `channel`, all are in `channels` by name); their desktops
    are started, with `env` added to their environment, through a counter of their own unless told."""
    members = [VoiceMember(server, name, later, env, through_counter) for name in names]
    created = members[0].client.create_server(name="Crew", display_name=names[0])
    channels = {name: members[0].client.call("POST", f"/api/v1/servers/{created['id']}/channels",
                                             {"name": name, "kind": "voice"})["id"] for name in voice_channels}
    for member in members[1:]:
        member.client.join(created["invite"], display_name=member.name)
    for member in members:
        member.channel = channels[voice_channels[0]]
        member.channels = channels
        member.start_desktop()
    return members
