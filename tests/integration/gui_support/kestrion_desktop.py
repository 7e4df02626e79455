"""End-to-end fixture for the desktop application: an Xvfb display of the test's own, the test server,
a temporary home, the real `kestrion` window on that display, xdotool to drive it as a user does, and
screenshots with exact colours.

    import os, sys
    sys.path.insert(0, os.path.join(os.environ["KESTRION_SOURCE_DIR"], "tests", "integration", "gui_support"))
    from kestrion_desktop import Xvfb, Desktop, TestServer, wait_until

    with Xvfb() as display, TestServer() as server, Desktop(display, server) as desktop:
        desktop.click(400, 300)              # window coordinates, in pixels
        desktop.type_text("hello")
        desktop.key("Return")
        shot = desktop.screenshot()          # the window only; shot.pixel(x, y) -> (r, g, b)
        shot.save_png("/tmp/window.png")     # to look at it
        wait_until(lambda: any(r["path"].endswith("/messages") for r in server.requests()), "the post")

Nothing here waits for a fixed time: every wait polls for its condition, with generous bounds that only
end a hung test.
"""

import ctypes
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("KESTRION_SOURCE_DIR", os.path.abspath(os.path.join(HERE, "..", "..", "..")))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from kestrion_testing import (KESTRION_BIN, Identity, SignedClient, TempHome, TestServer,  # noqa: E402,F401
                              run_kestrion)

WINDOW_TITLE = "Kestrion Messenger"
WINDOW_SECONDS = 60      # start to the window being mapped, on a loaded machine with llvmpipe
# The bound of every wait for something the window shows or the server sees: it only ends a hung test.
# Three copies of the roads on two busy cores were seen to take 30-50 s from a click on the rail to the
# server shown, a screenshot and its check taking seconds each.
WAIT_SECONDS = 120
EXIT_SECONDS = 30
POLL_SECONDS = 0.05
SCREEN_SIZE = "1280x800x24"
# The parts of an xwd dump's header that say how its pixels are laid out (XWDFileHeader, big-endian).
XWD_HEADER = struct.Struct(">20I")
XWD_COLOUR_SIZE = 12
XWD_Z_PIXMAP = 2
XWD_VISUAL_CLASSES = (4, 5)   # true colour (a window), direct colour (the root window, mapped one to one)
XWD_LSB_FIRST = 0


def sanitized_build():
    """Whether the kestrion under test is the sanitized build (scripts/test --sanitize)."""
    cache = os.path.join(os.path.dirname(KESTRION_BIN), "CMakeCache.txt")
    try:
        with open(cache, encoding="utf-8") as file:
            return any(line.strip() == "KESTRION_SANITIZE:BOOL=ON" for line in file)
    except OSError:
        return False


def wait_until(condition, what, seconds=WAIT_SECONDS):
    """Polls `condition` until it gives a true value, which is returned; fails after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(POLL_SECONDS)


# The lines of _KESTRION_WINDOW_PLACES that give a box of a window, and where window_places keeps them.
BOX_LINES = {"window": "windows", "title": "titles", "controls": "controls"}


class Xvfb:
    """A display picked by Xvfb itself (-displayfd), without a window manager; -noreset keeps it as it
    is when its last client leaves."""

    def __init__(self, screen=SCREEN_SIZE):
        self.size = tuple(int(value) for value in screen.split("x")[:2])
        if shutil.which("Xvfb") is None:
            raise RuntimeError("Xvfb is not installed")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp", "-screen", "0", screen],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not report its display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def environment(self):
        environment = {"DISPLAY": self.display, "LIBGL_ALWAYS_SOFTWARE": "1"}
        if sanitized_build():
            # llvmpipe registers its compiled code with the unwinder while holding the unwinder's lock;
            # AddressSanitizer's full unwinder (which the sanitized build asks for) then waits on that
            # lock for ever. softpipe compiles nothing.
            environment["GALLIUM_DRIVER"] = "softpipe"
        return environment

    def stop(self):
        """Ends the display; one that does not end on SIGTERM (on a machine busy with a build, its exit was
        seen to take over 10 s) is killed once WAIT_SECONDS are over, as nothing of a test's is left on it."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class Screenshot:
    """A picture of a window or the screen as 8-bit RGB, read from xwd."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.rgb[offset:offset + 3])

    def save_png(self, path):
        subprocess.run(["convert", "-size", f"{self.width}x{self.height}", "-depth", "8", "rgb:-", path],
                       input=self.rgb, check=True)


def _true_colour_rgb(xwd):
    """The picture of an xwd dump of a 24-bit colour display (what Xvfb gives: red, green and blue a byte
    each, in pixels of 32 bits, or of 24 for the root window) as (width, height, rgb), or None for any
    other kind. Read here rather than by ImageMagick, which took about half a second of a core for each
    picture: a wait that looks at the window took a core for as long as it waited."""
    if len(xwd) < XWD_HEADER.size:
        return None
    (header_size, _, pixmap_format, depth, width, height, _, byte_order, _, _, _, bits_per_pixel,
     bytes_per_line, visual_class, red_mask, green_mask, blue_mask, _, _, colours) = XWD_HEADER.unpack_from(xwd)
    pixel_bytes = bits_per_pixel // 8
    if (pixmap_format, depth) != (XWD_Z_PIXMAP, 24) or bits_per_pixel not in (24, 32) or \
            visual_class not in XWD_VISUAL_CLASSES or (red_mask, green_mask, blue_mask) != (0xFF0000, 0x00FF00, 0x0000FF) \
            or bytes_per_line < width * pixel_bytes:
        return None
    start = header_size + colours * XWD_COLOUR_SIZE
    if len(xwd) < start + bytes_per_line * height:
        return None
    row_bytes = width * pixel_bytes
    pixels = xwd[start:start + bytes_per_line * height]
    if bytes_per_line != row_bytes:
        pixels = b"".join(pixels[row * bytes_per_line:row * bytes_per_line + row_bytes] for row in range(height))
    # A pixel is 0xRRGGBB, in 32 bits with a byte to spare or in 24, in the dump's byte order.
    if byte_order == XWD_LSB_FIRST:
        red, green, blue = 2, 1, 0
    else:
        red, green, blue = (1, 2, 3) if pixel_bytes == 4 else (0, 1, 2)
    rgb = bytearray(width * height * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = (pixels[red::pixel_bytes], pixels[green::pixel_bytes],
                                       pixels[blue::pixel_bytes])
    return width, height, bytes(rgb)


def take_screenshot(display, window="root"):
    xwd = subprocess.run(["xwd", "-silent", "-display", display, *(["-root"] if window == "root" else
                                                                   ["-id", str(window)])],
                         capture_output=True, check=True).stdout
    picture = _true_colour_rgb(xwd)
    if picture is not None:
        return Screenshot(*picture)
    size = subprocess.run(["convert", "xwd:-", "-format", "%w %h", "info:-"], input=xwd,
                          capture_output=True, check=True).stdout.split()
    rgb = subprocess.run(["convert", "xwd:-", "-depth", "8", "rgb:-"], input=xwd,
                         capture_output=True, check=True).stdout
    return Screenshot(int(size[0]), int(size[1]), rgb)


class _X11:
    """The few Xlib calls xdotool does not offer: the close request of a window and its attributes."""

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                        ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.lib.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open " + display)

    def request_close(self, window):
        """What a window manager sends when the user clicks the close button: WM_DELETE_WINDOW."""

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5)]

        class XEvent(ctypes.Union):
            _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

        event = XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.lib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = self.lib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.display)

    def text_property(self, window, name):
        """A window's 8-bit text property as str, or None when the window has none of that name."""
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, remaining = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        self.lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
        self.lib.XFree.argtypes = [ctypes.c_void_p]
        atom = self.lib.XInternAtom(self.display, name.encode(), 0)
        any_type = 0
        self.lib.XGetWindowProperty(self.display, window, atom, 0, 1 << 16, 0, any_type, ctypes.byref(actual_type),
                                    ctypes.byref(actual_format), ctypes.byref(count), ctypes.byref(remaining),
                                    ctypes.byref(data))
        if not data:
            return None
        try:
            if actual_type.value == 0 or actual_format.value != 8:
                return None
            return ctypes.string_at(data, count.value).decode("utf-8", "replace")
        finally:
            self.lib.XFree(data)

    def close(self):
        self.lib.XCloseDisplay(self.display)


def started_by(pid, ancestor):
    """Whether process `pid` is `ancestor` or was started by it, by way of its parents."""
    while pid > 1:
        if pid == ancestor:
            return True
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8") as file:
                pid = int(file.read().rpartition(")")[2].split()[1])
        except (OSError, ValueError, IndexError):
            return False
    return False


class DisplayAndServer:
    """Mixed into a test case before unittest.TestCase: one virtual display (`display`) and one test server
    (`server`) for all of its tests, stopped after the last."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.display = Xvfb()
        cls.server = TestServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.display.stop()
        super().tearDownClass()


class Desktop:
    """The real desktop application on `display` against `server`, in a home of its own (HOME, the XDG
    folders and a private XDG_RUNTIME_DIR). `args` go after `--server URL` (an invite link replaces
    them both); `env` adds variables. Its standard output and error go to `self.log_path`. `executable`
    replaces the kestrion under test (a copy of it), and `preexec_fn` runs in the child before it starts
    (to take something away from it)."""

    def __init__(self, display, server, home=None, identity=None, args=(), env=None, invite_link=None,
                 wait_for_window=True, executable=KESTRION_BIN, preexec_fn=None):
        self.display = display
        self.server = server
        self.own_home = home is None
        self.home = home or TempHome()
        self.identity = identity or self.home.write_identity()
        self.client = SignedClient(server.base_url, self.identity) if server else None
        self.data_home = os.path.join(self.home.path, ".local", "share")
        self.runtime_dir = os.path.join(self.home.path, "runtime")
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        self.log_path = os.path.join(self.home.path, "desktop-output.txt")
        environment = self.home.environment({
            **display.environment(), "XDG_DATA_HOME": self.data_home, "XDG_RUNTIME_DIR": self.runtime_dir,
            **(env or {})})
        # No session bus unless the test gives one (see session_bus.py): then there is no tray.
        if "DBUS_SESSION_BUS_ADDRESS" not in (env or {}):
            environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if invite_link is not None:
            command = [executable, invite_link]
        else:
            command = [executable, "--server", server.base_url, *args]
        self._output = open(self.log_path, "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self._output,
                                        stderr=subprocess.STDOUT, env=environment, close_fds=True,
                                        preexec_fn=preexec_fn)
        self.window = None
        self._x11 = None
        if wait_for_window:
            self.wait_for_window()

    # ---- the window ----
    def _xdotool(self, *args, check=True):
        return subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": self.display.display},
                              capture_output=True, text=True, check=check, timeout=WAIT_SECONDS)

    def find_window(self):
        """This desktop's own window, made by its process or one that process started (a tracer runs the
        desktop as its child): a display may still show the window of a desktop killed a moment ago (the
        X server takes its client's end in its own time), or another desktop's."""
        found = self._xdotool("search", "--onlyvisible", "--name", f"^{WINDOW_TITLE}$", check=False)
        for window in found.stdout.split():
            owner = self._xdotool("getwindowpid", window, check=False).stdout.strip()
            if owner.isdigit() and started_by(int(owner), self.process.pid):
                return int(window)
        return None

    def wait_for_window(self):
        def mapped():
            if self.process.poll() is not None:
                raise AssertionError(f"the desktop ended with {self.process.returncode}: {self.output()}")
            return self.find_window()
        self.window = wait_until(mapped, "the desktop window", WINDOW_SECONDS)
        # There is no window manager to give the focus: take it, so keys reach the window.
        self._xdotool("windowfocus", "--sync", str(self.window))
        return self.window

    def title(self):
        return self._xdotool("getwindowname", str(self.window)).stdout.strip()

    def fill_display(self, keep_width=False):
        """Grows the window to the display's size (with `keep_width`, its height only), for a road whose
        windows need the room beside or below each other that a large screen gives, and waits for a
        frame drawn at that size."""
        width, height = self.display.size
        if keep_width:
            width = self.geometry()[2]
        self._xdotool("windowsize", str(self.window), str(width), str(height))
        wait_until(lambda: (lambda shot: (shot.width, shot.height) == (width, height))(self.screenshot()),
                   f"the window at {width} x {height}")

    def geometry(self):
        """(x, y, width, height) of the window."""
        values = {}
        for line in self._xdotool("getwindowgeometry", "--shell", str(self.window)).stdout.splitlines():
            name, _, value = line.partition("=")
            values[name] = int(value) if value.isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def visible(self):
        return self.find_window() is not None

    # ---- input as a user gives it (window coordinates) ----
    def focus(self):
        self._xdotool("windowfocus", "--sync", str(self.window))

    def mouse_move(self, x, y):
        self._xdotool("mousemove", "--window", str(self.window), str(x), str(y))

    def click(self, x, y, button=1):
        self._xdotool("mousemove", "--window", str(self.window), str(x), str(y), "click", str(button))

    def key(self, *keys, delay_ms=0):
        """xdotool key names ("Return", "ctrl+k", "Escape"); with no delay press and release come back
        to back, within one frame."""
        self._xdotool("key", "--clearmodifiers", "--delay", str(delay_ms), *keys)

    def key_down(self, key):
        self._xdotool("keydown", key)

    def key_up(self, key):
        self._xdotool("keyup", key)

    def type_text(self, text, delay_ms=0):
        self._xdotool("type", "--delay", str(delay_ms), "--", text)

    def screenshot(self, window_only=True):
        return take_screenshot(self.display.display, self.window if window_only else "root")

    def request_close(self):
        """The window's close button, as a window manager reports it."""
        self._xlib().request_close(self.window)

    def status_line(self):
        """The text of the status line, as the window publishes it (_KESTRION_STATUS_LINE), or None."""
        return self._xlib().text_property(self.window, "_KESTRION_STATUS_LINE")

    def connection_indicator(self):
        """The text of the top bar's connection indicator, as the window publishes it (_KESTRION_CONNECTION)."""
        return self._xlib().text_property(self.window, "_KESTRION_CONNECTION")

    def window_places(self):
        """Where the floating windows are, as the window publishes it (_KESTRION_WINDOW_PLACES): a dict with
        "room" (x, y, width, height) over the central panel below the status line, "composer" (the top of
        the composer, or the room's bottom), on a page without a message list "page", the area it keeps
        from its top, and "content", its content from there (both (x, y, width, height), else None),
        "windows", each title's (x, y, width, height), "order", the titles from the back to the front,
        "titles" and "controls", each window's title bar and the part of it (title bar and buttons) that
        others leave in view, as (x, y, width, height), and "placing", whether a window is still to be
        placed in a later frame; or None."""
        text = self._xlib().text_property(self.window, "_KESTRION_WINDOW_PLACES")
        if text is None:
            return None
        places = {"windows": {}, "order": [], "titles": {}, "controls": {}, "page": None, "content": None,
                  "placing": False}
        for line in text.splitlines():
            kind, _, rest = line.partition(" ")
            if kind == "placing":
                places["placing"] = True
            elif kind in ("room", "page", "content"):
                places[kind] = tuple(int(v) for v in rest.split())
            elif kind == "composer":
                places["composer"] = int(rest)
            elif kind in BOX_LINES:
                numbers = rest.split(" ", 4)
                places[BOX_LINES[kind]][numbers[4]] = tuple(int(v) for v in numbers[:4])
                if kind == "window":
                    places["order"].append(numbers[4])
        return places

    def wait_for_status(self, condition, what, seconds=WAIT_SECONDS):
        """Waits until the status line satisfies `condition` and returns it. A worker's end is noticed on a
        frame, so the pointer is nudged now and then to have frames drawn."""
        nudge = [0]

        def matching():
            text = self.status_line()
            if text is not None and condition(text):
                return text
            nudge[0] ^= 1
            self._xdotool("mousemove_relative", "--", str(1 if nudge[0] else -1), "0", check=False)
            return None
        try:
            return wait_until(matching, what, seconds)
        except AssertionError as failure:
            raise AssertionError(f"{failure}; the status line reads {self.status_line()!r}") from None

    def _xlib(self):
        if self._x11 is None:
            self._x11 = _X11(self.display.display)
        return self._x11

    # ---- the process ----
    def output(self):
        self._output.flush()
        with open(self.log_path, "rb") as file:
            return file.read().decode("utf-8", "replace")

    def wait_exit(self, seconds=EXIT_SECONDS):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            raise AssertionError("the desktop did not end") from None

    @property
    def worker_log_path(self):
        return os.path.join(self.data_home, "Kestrion", "Kestrion", "data", "debug.log")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._output.close()
        if self._x11 is not None:
            self._x11.close()
            self._x11 = None
        if self.own_home:
            self.home.remove()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def new_home_with(identity=None):
    """A temporary home whose identity is known (a second user for a test)."""
    home = TempHome()
    home.write_identity(identity or Identity())
    return home


def temporary_png(name):
    """A path for a screenshot a developer wants to look at; kept after the test."""
    folder = os.environ.get("KESTRION_SCREENSHOT_DIR") or tempfile.gettempdir()
    return os.path.join(folder, name)
