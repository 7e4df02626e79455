"""A StatusNotifierWatcher, as a desktop's tray host provides it, for tests: it owns
org.kde.StatusNotifierWatcher on the session bus, takes item registrations and prints one JSON line per
event on its standard output:

    {"event": "ready"}
    {"event": "registered", "sender": ":1.5", "item": "/org/ayatana/NotificationItem/kestrion_messenger"}
    {"event": "gone", "sender": ":1.5"}

It ends when its standard input closes. Run it with /usr/bin/python3 (python3-dbus, python3-gi).
"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
WATCHER_INTERFACE = "org.kde.StatusNotifierWatcher"
PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties"
PROTOCOL_VERSION = 0


def report(**event):
    print(json.dumps(event), flush=True)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        self.items = {}  # sender -> "sender/path" as the protocol lists it
        bus.add_signal_receiver(self._owner_changed, "NameOwnerChanged", "org.freedesktop.DBus")

    @dbus.service.method(WATCHER_INTERFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names either its bus name (the item then lives at /StatusNotifierItem) or its path.
        path = service if service.startswith("/") else "/StatusNotifierItem"
        self.items[str(sender)] = f"{sender}{path}"
        report(event="registered", sender=str(sender), item=str(path))
        self.StatusNotifierItemRegistered(self.items[str(sender)])

    @dbus.service.method(WATCHER_INTERFACE, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, _service):
        pass

    @dbus.service.signal(WATCHER_INTERFACE, signature="s")
    def StatusNotifierItemRegistered(self, _item):
        pass

    @dbus.service.signal(WATCHER_INTERFACE, signature="s")
    def StatusNotifierItemUnregistered(self, _item):
        pass

    @dbus.service.signal(WATCHER_INTERFACE, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items.values(), signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(PROTOCOL_VERSION),
        }

    @dbus.service.method(PROPERTIES_INTERFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != WATCHER_INTERFACE or name not in self._properties():
            raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return self._properties()[name]

    @dbus.service.method(PROPERTIES_INTERFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._properties() if interface == WATCHER_INTERFACE else {}

    def _owner_changed(self, name, _old, new):
        if not new and name in self.items:
            self.StatusNotifierItemUnregistered(self.items.pop(name))
            report(event="gone", sender=str(name))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(WATCHER_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lambda *_: loop.quit() or False)
    report(event="ready")
    loop.run()
    del name, watcher


if __name__ == "__main__":
    main()
