"""The two desktops of the Remote control window's roads, each on a display of its own, against the test
server with the real control-receive and control-stream workers, and the steps those roads share: the
controller asks from the window, the host accepts and starts its input host on its own display, the
controller starts controlling, and an independent X client reads back what reaches the host's display."""

import ctypes
import os
import signal
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "remote_control"))
from window_steps import (ACCENT, STEP_SECONDS, User, close_and_check_workers_end, running_worker,  # noqa: E402
                          text_fields, worker_commands, workers)  # noqa: E402
from kestrion_desktop import Desktop, TempHome, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from remote_fixture import Stream, XState, free_udp_port, wait_until_bound  # noqa: E402
from window_finder import blocks, buttons, fields  # noqa: E402

SECTION_MIN_WIDTH = 400      # the collapsing sections span the window; no button is that wide
FULL_HEIGHT = 30             # "Revoke keyboard" is a small button, shorter than the others
RETRY_SECONDS = 5            # a click into a field that shows no selection by then is given again, with twice
                             # the time for each try after: frames that take longer still end the retries
SCROLL_STEPS = "20"          # wheel steps that reach the bottom of the Remote control window
FULL_KEYBOARD_ROW = 2        # "Full keyboard", third in the keyboard access list
ENDED_TEXT = "Remote control stopped: the session has ended"
BUTTONS_MASK = 0x1F00        # pointer buttons 1 to 5 in XQueryPointer's mask


def plain_buttons(shot, box):
    """The window's buttons without its two collapsing sections (drawn in the button fill)."""
    return [button for button in buttons(shot, box) if button.width < SECTION_MIN_WIDTH]


def sections(shot, box):
    return [button for button in buttons(shot, box) if button.width >= SECTION_MIN_WIDTH]


def first_row_after(found, top):
    """The full-height buttons of the first row below `top`, left to right."""
    below = [button for button in found if button.y > top and button.height >= FULL_HEIGHT]
    return [button for button in below if button.y == below[0].y] if below else []


class RemoteControlWindowCase(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        host_home, controller_home = TempHome(), TempHome()
        self.addCleanup(host_home.remove)
        self.addCleanup(controller_home.remove)
        self.controller_home = controller_home
        self.host_identity, self.controller_identity = host_home.write_identity(), controller_home.write_identity()
        owner = self.server.client(self.host_identity)
        created = owner.create_server(name="Workshop", display_name="Hana")
        self.server_id = created["id"]
        self.server.client(self.controller_identity).join(created["invite"], display_name="Carl")
        self.owner = owner
        self.port = free_udp_port()

        self.host_display = Xvfb()
        self.addCleanup(self.host_display.stop)
        self.host = Desktop(self.host_display, self.server, home=host_home, identity=self.host_identity,
                            env=self.host_environment())
        self.addCleanup(self.host.stop)
        controller_display = Xvfb()
        self.addCleanup(controller_display.stop)
        self.controller = Desktop(controller_display, self.server, home=controller_home,
                                  identity=self.controller_identity)
        self.addCleanup(self.controller.stop)
        # Remote control and its requests whole, above the composer.
        for desktop in (self.host, self.controller):
            desktop.fill_display()
        self.x = XState(self.host_display.display)
        self.addCleanup(self.x.close)

    def host_environment(self):
        """What the host's desktop, and so its workers, run with beyond the display and home."""
        return {}

    def requests(self):
        return self.owner.call("GET", f"/api/v1/servers/{self.server_id}/remote-access")

    def type_into(self, user, field, text):
        """Clicks into the field and selects its text (again, should a slow frame have lost the click)
        until the selection shows, then types over it."""
        def selected():
            shot = user.desktop.screenshot()
            return any(shot.pixel(x, field.centre[1]) == ACCENT for x in range(field.x, field.x + field.width))

        retry_seconds = [RETRY_SECONDS]

        def select_all():
            user.click(field)
            user.desktop.key("ctrl+a")
            try:
                return wait_until(selected, "the selection", retry_seconds[0])
            except AssertionError:
                retry_seconds[0] *= 2
                return False
        wait_until(select_all, "the field's text selected", STEP_SECONDS)
        user.desktop.type_text(text)
        wait_until(lambda: not selected(), "the typed text in place of the selection", STEP_SECONDS)
        user.desktop.key("Return")

    def scroll_to_bottom(self, user, box):
        user.desktop.mouse_move(*box.centre)
        subprocess.run(["xdotool", "click", "--repeat", SCROLL_STEPS, "5"],
                       env={**os.environ, "DISPLAY": user.desktop.display.display}, check=True, timeout=STEP_SECONDS)

    def ask_for_control(self, controller):
        """Server settings → Members (loads the people) → Remote control → "Request control"."""
        controller.open_server_settings()
        settings, (members_button, control_button) = controller.window_with(2, "the Server settings window")
        controller.press(members_button)
        members, _ = controller.window_with(1, "the Members window", other_than=settings)
        controller.close_window(members)
        controller.press(control_button)
        box, (_, request_button) = controller.window_with(2, "the Remote control window", kind=plain_buttons)
        controller.shot().save_png(temporary_png("remote-control-controller.png"))
        controller.press(request_button)
        return wait_until(lambda: [r for r in self.requests() if r["status"] == "pending"], "the request")[0]

    def choose_full_keyboard(self, host, box, listen):
        """The "Keyboard access" list right of its label below the listen field: opened, then its third
        entry (entries are as tall as the selected one, which shows in the accent)."""
        choice = next(field for field in fields(host.shot(), box)
                      if field.y > listen.y + listen.height and field.width > 2 * field.height)
        host.click(choice)
        selected = host.wait_on_screen(
            lambda shot: next(iter(b for b in blocks(shot, ACCENT, box) if b.y > choice.y + choice.height), None),
            "the open keyboard access list")
        host.click((selected.centre[0], selected.centre[1] + FULL_KEYBOARD_ROW * selected.height))

    def start_hosting(self, keyboard_policy="safe"):
        """The road to a listening input host: asked, accepted, input host started. Gives the request and
        the two users."""
        host, controller = User(self.host), User(self.controller)
        host.open_server()   # the background sync looks for requests of the selected server
        request = self.ask_for_control(controller)

        # The sync brings the new request and opens the window on the host (25 s period).
        # The host knows the server's members from its start, so Carl is among its people with his own
        # "Request control" below "Refresh", as on the controller.
        box, found = host.window_with(4, "the request on the host", kind=plain_buttons)
        host.shot().save_png(temporary_png("remote-control-host-request.png"))
        refresh, _, accept, _ = found
        host.press(sections(host.shot(), box)[0])    # "Host safety settings"
        _, (_, listen) = host.window_with(2, "the listen address field", kind=text_fields)
        host.shot().save_png(temporary_png("remote-control-host-safety.png"))
        self.type_into(host, listen, f"127.0.0.1:{self.port}")
        if keyboard_policy == "full":
            self.choose_full_keyboard(host, box, listen)
        host.press(sections(host.shot(), box)[0])    # closed again: the request is in view
        host.window_with(1, "the listen address field gone", kind=text_fields)
        host.press(accept)
        wait_until(lambda: self.requests()[0]["status"] == "accepted", "the acceptance")
        host.press(refresh)
        box, found = host.window_with(7, "the accepted request's controls", kind=plain_buttons)
        host.shot().save_png(temporary_png("remote-control-host-accepted.png"))
        _, start_host = first_row_after(found, found[1].y)   # after "Request control": "End session", "Start input host"
        host.press(start_host)
        expected_host = ["control-receive", request["id"], self.controller_identity.key_text, "--bind",
                         f"127.0.0.1:{self.port}", "--timeout-seconds", "86400", "--inject", "--keyboard-policy",
                         keyboard_policy, "--keyboard"]
        try:
            wait_until(lambda: running_worker(self.host, "control-receive") == expected_host, "the input host",
                       STEP_SECONDS)
        except AssertionError as failure:
            raise AssertionError(f"{failure}; the host's workers: {worker_commands(self.host)}") from None
        self.assertTrue(wait_until_bound(self.port, STEP_SECONDS), "the input host did not bind")
        return request, host, controller

    def start_controlling(self):
        """The whole road to a running session: asked, accepted, input host started, sender started.
        Gives the request and the two users."""
        request, host, controller = self.start_hosting()
        # The controller's sync may already have brought the accepted request, with its own buttons below
        # the first row ("Refresh", "Emergency stop all").
        box, (controller_refresh, *_) = controller.window_with(2, "the controller's Remote control window",
                                                               kind=plain_buttons, at_least=True)
        self.type_into(controller, text_fields(controller.shot(), box)[0], f"127.0.0.1:{self.port}")
        controller.press(controller_refresh)
        self.scroll_to_bottom(controller, box)
        box, found = controller.window_with(6, "the accepted request on the controller", kind=plain_buttons)
        controller.shot().save_png(temporary_png("remote-control-controller-accepted.png"))
        *_, start_controlling = first_row_after(found, found[1].y)   # after "Request control": "End session",
        controller.press(start_controlling)                          # "Find host automatically", "Start controlling"
        wait_until(lambda: running_worker(self.controller, "control-stream") == [
            "control-stream", f"127.0.0.1:{self.port}", request["id"], self.host_identity.key_text],
            "the input sender", STEP_SECONDS)
        return request, host, controller

    def kill_worker(self, desktop, subcommand):
        pid = next(pid for pid, command in workers(desktop) if subcommand in command)
        os.kill(pid, signal.SIGKILL)

    def nothing_held_on_host(self):
        keys = ctypes.create_string_buffer(32)
        self.x.x.XQueryKeymap(self.x.display, keys)
        return not any(keys.raw) and self.x.pointer()[2] & BUTTONS_MASK == 0
