"""The desktop's tray on a session bus of its own (dbus-run-session) with a StatusNotifierWatcher of the
test's: the tray item registers, its menu holds "Open Kestrion" and "Quit", closing the window hides it,
"Open Kestrion" brings it back and "Quit" ends the application normally."""

import json
import os
import queue
import subprocess
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402

SESSION_MARK = "KESTRION_TRAY_TEST_SESSION"
if os.environ.get(SESSION_MARK) != "1":
    # A bus of our own that ends with the test, so no other tray host or item can interfere.
    os.environ[SESSION_MARK] = "1"
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                                   *sys.argv[1:]])

import dbus  # noqa: E402

PROPERTIES = "org.freedesktop.DBus.Properties"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
MENU_NOT_YET_EXPORTED = {"org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.UnknownObject"}
WATCHER_SECONDS = 30
REGISTER_SECONDS = 60   # the desktop's start under the sanitizers included
# The panels' fills away from anything drawn on them: rail, sidebar, central panel.
PANEL_PROBES = {(38, 690): (12, 14, 18), (180, 690): (24, 27, 34), (1000, 690): (17, 19, 24)}


class WatcherProcess:
    """status_notifier_watcher.py as a child; its events arrive on a queue."""

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "status_notifier_watcher.py")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, close_fds=True)
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.next_event("ready", WATCHER_SECONDS)

    def _read(self):
        for line in self.process.stdout:
            self.events.put(json.loads(line))
        self.events.put({"event": "ended"})

    def next_event(self, name, seconds):
        while True:
            try:
                event = self.events.get(timeout=seconds)
            except queue.Empty:
                raise AssertionError(f"the watcher reported no {name!r}") from None
            if event["event"] == name:
                return event
            if event["event"] == "ended":
                raise AssertionError(f"the watcher ended before {name!r}")

    def stop(self):
        self.process.stdin.close()
        self.process.wait(WATCHER_SECONDS)


class TrayMenu:
    """The registered item's menu, as a tray host reads and clicks it (com.canonical.dbusmenu)."""

    def __init__(self, bus, sender, item_path):
        item = bus.get_object(sender, item_path, introspect=False)
        menu_path = item.Get(ITEM_INTERFACE, "Menu", dbus_interface=PROPERTIES)
        self.menu = dbus.Interface(bus.get_object(sender, menu_path, introspect=False), MENU_INTERFACE)

    def entries(self):
        """Visible entries by label: {label: id}; empty while the menu is not yet on the bus (the item
        can register before its menu object is exported)."""
        try:
            _revision, (_root, _properties, children) = self.menu.GetLayout(0, -1,
                                                                            dbus.Array([], signature="s"))
        except dbus.exceptions.DBusException as error:
            if error.get_dbus_name() in MENU_NOT_YET_EXPORTED:
                return {}
            raise
        return {str(properties["label"]): int(entry_id) for entry_id, properties, _ in children
                if properties.get("visible", True) and "label" in properties}

    def click(self, entry_id):
        self.menu.Event(dbus.Int32(entry_id), "clicked", dbus.String("", variant_level=1), dbus.UInt32(0))


class TrayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Xvfb()
        cls.server = TestServer()
        cls.watcher = WatcherProcess()
        cls.bus = dbus.SessionBus()

    @classmethod
    def tearDownClass(cls):
        cls.bus.close()
        cls.watcher.stop()
        cls.server.stop()
        cls.display.stop()

    def test_tray_registers_hides_and_shows_the_window_and_quits(self):
        bus_address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        with Desktop(self.display, self.server, env={"DBUS_SESSION_BUS_ADDRESS": bus_address}) as desktop:
            try:
                registered = self.watcher.next_event("registered", REGISTER_SECONDS)
            except AssertionError as error:
                raise AssertionError(f"{error}; the desktop wrote: {desktop.output()!r}") from None
            owner_pid = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").GetConnectionUnixProcessID(
                registered["sender"], dbus_interface="org.freedesktop.DBus")
            self.assertEqual(owner_pid, desktop.process.pid)

            menu = TrayMenu(self.bus, registered["sender"], registered["item"])
            entries = wait_until(lambda: menu.entries() or None, "the tray menu's entries")
            self.assertEqual(sorted(entries), ["Open Kestrion", "Quit"])

            # With a tray, the close button hides the window and the application keeps running.
            desktop.request_close()
            wait_until(lambda: not desktop.visible(), "the window to hide")
            self.assertIsNone(desktop.process.poll())

            menu.click(entries["Open Kestrion"])
            wait_until(desktop.visible, "the window to show again")

            def painted():
                shot = desktop.screenshot()
                return all(shot.pixel(x, y) == colour for (x, y), colour in PANEL_PROBES.items()) and shot

            wait_until(painted, "the window painted again").save_png(temporary_png("kestrion-tray-shown-again.png"))

            menu.click(entries["Quit"])
            self.assertEqual(desktop.wait_exit(), 0, desktop.output())
            self.watcher.next_event("gone", WATCHER_SECONDS)


if __name__ == "__main__":
    unittest.main()
