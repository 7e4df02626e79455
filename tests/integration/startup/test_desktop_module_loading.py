#!/usr/bin/python3
"""The desktop module is loaded where the system takes away part of what it usually uses: anonymous files
refused by a seccomp policy (a private copy goes to the runtime folder or the cache, reached only along a
way no other user can change, and is gone before it is mapped), a pid namespace that shares the outer
/proc (the module is still found as this process's own), and no /proc at all (the desktop says that it
needs it). Commands need neither.

A desktop run without a display ends at the window: its error is the toolkit's, which only the loaded
module can report. The dynamic loader names the file it maps (LD_DEBUG=files): always a descriptor of
the process's own; where a private copy was made is seen by watching the folders (inotify)."""

import ctypes
import errno
import os
import platform
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.environ.get("KESTRION_SOURCE_DIR", os.getcwd()), "tests", "support"))
sys.path.insert(0, os.path.join(os.environ.get("KESTRION_SOURCE_DIR", os.getcwd()), "tests", "integration",
                                "gui_support"))
from kestrion_testing import KESTRION_BIN, TempHome, TestServer  # noqa: E402
from kestrion_desktop import Desktop, Xvfb  # noqa: E402

RUN_BOUND_SECONDS = 60
NO_DISPLAY_ERROR = "Error: X11: The DISPLAY environment variable is missing\n"
NEEDS_PROC_ERROR = "Error: cannot load the desktop: it needs the proc file system mounted on /proc\n"
PRIVATE_COPY_FOLDER = re.compile(r"^kestrion-desktop-[A-Za-z0-9]{6}$")
MODULE_FILE = re.compile(r"file=(\S*kestrion-desktop\S*|/proc/\S+/fd/\d+) \[\d+\];\s+dynamically loaded by")
DESCRIPTOR_FILE = re.compile(r"^/proc/\d+/fd/\d+$")
SMALL_FILE_SYSTEM = "size=64k"   # far smaller than the module

# inotify: a folder made in a watched one.
IN_CREATE, IN_ISDIR, IN_NONBLOCK = 0x100, 0x40000000, 0o4000
INOTIFY_EVENT = struct.Struct("iIII")

# seccomp: the filter sees the system call's number at offset 0 and the caller's architecture at offset 4.
BPF_LOAD_WORD, BPF_JUMP_IF_EQUAL, BPF_RETURN = 0x20, 0x15, 0x06
SECCOMP_RET_ALLOW, SECCOMP_RET_ERRNO = 0x7FFF0000, 0x00050000
PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP, SECCOMP_MODE_FILTER = 38, 22, 2
# machine: (audit architecture, number of memfd_create)
MEMFD_CREATE_CALLS = {"x86_64": (0xC000003E, 319), "aarch64": (0xC00000B7, 279)}


class SockFilter(ctypes.Structure):
    _fields_ = [("code", ctypes.c_ushort), ("jt", ctypes.c_ubyte), ("jf", ctypes.c_ubyte), ("k", ctypes.c_uint)]


class SockFprog(ctypes.Structure):
    _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.POINTER(SockFilter))]


def refuse_anonymous_files():
    """Run in the forked child before it starts the program: memfd_create fails with EPERM from now on,
    as under a container's seccomp policy. No privilege is needed once no_new_privs is set."""
    architecture, memfd_create = MEMFD_CREATE_CALLS[platform.machine()]
    program = (SockFilter * 6)(
        (BPF_LOAD_WORD, 0, 0, 4),
        (BPF_JUMP_IF_EQUAL, 0, 3, architecture),   # another architecture's calls: allowed
        (BPF_LOAD_WORD, 0, 0, 0),
        (BPF_JUMP_IF_EQUAL, 0, 1, memfd_create),
        (BPF_RETURN, 0, 0, SECCOMP_RET_ERRNO | errno.EPERM),
        (BPF_RETURN, 0, 0, SECCOMP_RET_ALLOW))
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 or \
            libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.byref(SockFprog(len(program), program)), 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "cannot install the seccomp filter")


def run(command, home, env=None, preexec_fn=None):
    environment = home.environment()
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"):
        environment.pop(name, None)
    environment.update({"LD_DEBUG": "files", **(env or {})})
    return subprocess.run(command, env=environment, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          timeout=RUN_BOUND_SECONDS, preexec_fn=preexec_fn)


def loaded_module_file(run_result):
    found = MODULE_FILE.findall(run_result.stderr)
    return found[0] if found else None


def error_lines(run_result):
    """Standard error without the loader's report."""
    return "".join(line + "\n" for line in run_result.stderr.splitlines() if not re.match(r"^\s*\d+:", line))


def namespace_command(kind):
    """The command that runs what follows in a new namespace of `kind`; as another user than root, in a
    user namespace of its own, where that is allowed."""
    flags = {"pid": ["--pid", "--fork"], "mount": ["--mount", "--propagation", "private"]}[kind]
    return ["unshare", *flags] if os.geteuid() == 0 else ["unshare", "--user", "--map-root-user", *flags]


def namespace_refusal(kind):
    """Why this machine gives no such namespace, or None."""
    if shutil.which("unshare") is None:
        return "util-linux's unshare is not installed"
    tried = subprocess.run([*namespace_command(kind), "true"], capture_output=True, text=True,
                           timeout=RUN_BOUND_SECONDS)
    return None if tried.returncode == 0 else f"no {kind} namespace here: {tried.stderr.strip()}"


class FolderWatch:
    """The folders made in each of `folders` from now on, as (folder, name)."""

    def __init__(self, folders):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(IN_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.folders = {}
        for folder in folders:
            if os.path.isdir(folder):
                self.folders[self.libc.inotify_add_watch(self.fd, folder.encode(), IN_CREATE)] = folder

    def made(self):
        found = []
        try:
            data = os.read(self.fd, 1 << 16)
        except BlockingIOError:
            data = b""
        offset = 0
        while offset < len(data):
            watch, mask, _, length = INOTIFY_EVENT.unpack_from(data, offset)
            name = data[offset + INOTIFY_EVENT.size:offset + INOTIFY_EVENT.size + length].rstrip(b"\0").decode()
            offset += INOTIFY_EVENT.size + length
            if mask & IN_ISDIR:
                found.append((self.folders[watch], name))
        return found

    def close(self):
        os.close(self.fd)


def private_copies(folder):
    return [name for name in os.listdir(folder) if PRIVATE_COPY_FOLDER.match(name)] if os.path.isdir(folder) else []


class AnonymousFilesRefused(unittest.TestCase):
    def setUp(self):
        if platform.machine() not in MEMFD_CREATE_CALLS:
            self.skipTest(f"no seccomp filter written for {platform.machine()}")
        self.home = TempHome()
        self.addCleanup(self.home.remove)
        self.runtime = os.path.join(self.home.path, "runtime")
        self.cache = os.path.join(self.home.path, "cache")
        # A folder anyone may write to, and the private folder a link in it points at.
        self.open_folder = os.path.join(self.home.path, "open")
        self.linked = os.path.join(self.home.path, "linked")

    def prepare(self, runtime):
        """A runtime folder of the kind named (None: XDG_RUNTIME_DIR unset); gives the value for it,
        the mount to put over it (or None) and the folders a copy could go to."""
        for folder in (self.runtime, self.cache, self.open_folder, self.linked):
            if os.path.islink(folder) or os.path.isfile(folder):
                os.remove(folder)
            shutil.rmtree(folder, ignore_errors=True)
        if runtime is None:
            return None, None
        if runtime in ("private", "full", "read-only"):
            os.makedirs(self.runtime, mode=0o700)
            mount = {"private": None, "full": f"{SMALL_FILE_SYSTEM},mode=0700", "read-only": "ro,mode=0700"}[runtime]
            return self.runtime, mount
        if runtime == "open to others":
            os.makedirs(self.runtime)
            os.chmod(self.runtime, 0o777)
            return self.runtime, None
        os.makedirs(self.linked, mode=0o700)
        if runtime == "a link in a private folder":
            os.symlink(self.linked, self.runtime)
            return self.runtime, None
        assert runtime == "a link in a folder open to others"
        os.makedirs(self.open_folder)
        os.chmod(self.open_folder, 0o777)
        os.symlink(self.linked, os.path.join(self.open_folder, "run"))
        return os.path.join(self.open_folder, "run"), None

    def run_desktop(self, runtime, mount):
        env = {"XDG_CACHE_HOME": self.cache}
        if runtime is not None:
            env["XDG_RUNTIME_DIR"] = runtime
        command = [KESTRION_BIN]
        if mount is not None:
            refusal = namespace_refusal("mount")
            if refusal:
                self.skipTest(refusal)
            # A small or read-only file system over the runtime folder, in a mount namespace of the run's own.
            script = 'mount -t tmpfs -o "$1" none "$2" && shift 2 && exec "$@"'
            command = [*namespace_command("mount"), "sh", "-c", script, "sh", mount, runtime, KESTRION_BIN]
        return run(command, self.home, env, preexec_fn=refuse_anonymous_files)

    def test_the_module_loads_from_a_private_copy_that_is_gone_afterwards(self):
        # (name, runtime folder, where the copy is made)
        cases = [
            ("the runtime folder", "private", self.runtime),
            ("the cache without a runtime folder", None, self.cache),
            # Another user could swap the copy there before it is mapped.
            ("the cache when the runtime folder is open to others", "open to others", self.cache),
            ("the linked folder when the link is in a private folder", "a link in a private folder", self.linked),
            ("the cache when the link is in a folder open to others", "a link in a folder open to others", self.cache),
            ("the cache when the runtime folder is full", "full", self.cache),
            ("the cache when the runtime folder is read-only", "read-only", self.cache),
        ]
        for name, runtime_kind, expected_parent in cases:
            with self.subTest(name):
                runtime, mount = self.prepare(runtime_kind)
                # A missing cache is made by the run, as the base directory rules ask; where there is a
                # runtime folder, the cache is there beforehand, to be watched.
                if runtime is not None:
                    os.makedirs(self.cache, mode=0o700)
                watch = FolderWatch([self.runtime, self.linked, self.cache])
                try:
                    result = self.run_desktop(runtime, mount)
                    made = [folder for folder, name in watch.made() if PRIVATE_COPY_FOLDER.match(name)]
                finally:
                    watch.close()
                self.assertEqual((result.returncode, error_lines(result)), (1, NO_DISPLAY_ERROR), result.stderr[-3000:])
                self.assertRegex(loaded_module_file(result) or "", DESCRIPTOR_FILE, result.stderr[-3000:])
                self.assertEqual(made, [expected_parent] if runtime is not None else [])
                for folder in (self.runtime, self.cache, self.linked):
                    self.assertEqual(private_copies(folder), [], folder)
                if runtime is None:
                    self.assertEqual(os.stat(self.cache).st_mode & 0o777, 0o700)

    def test_no_private_folder_to_be_had_says_each_reason(self):
        refused = "Error: cannot load the desktop: anonymous files are refused (Operation not permitted); "
        # (name, runtime folder, the reasons after the refusal of anonymous files)
        cases = [
            ("no runtime folder", None, re.escape(f"{self.cache} is not a folder")),
            ("a link in a folder open to others", "a link in a folder open to others",
             re.escape(f"{self.open_folder}/run: {self.open_folder} can be changed by another user; "
                       f"{self.cache} is not a folder")),
            ("a full runtime folder", "full",
             re.escape(f"cannot write {self.runtime}/") + r"kestrion-desktop-[A-Za-z0-9]{6}" +
             re.escape(f"/kestrion-desktop.so: No space left on device; {self.cache} is not a folder")),
            ("a read-only runtime folder", "read-only",
             re.escape(f"cannot create a folder in {self.runtime}: Read-only file system; {self.cache} is not a folder")),
        ]
        for name, runtime_kind, reasons in cases:
            with self.subTest(name):
                runtime, mount = self.prepare(runtime_kind)
                open(self.cache, "w").close()   # a file where the cache folder should be
                result = self.run_desktop(runtime, mount)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(error_lines(result), "^" + re.escape(refused) + reasons + "\n$")

    def test_the_window_opens_and_leaves_no_copy_behind(self):
        with Xvfb() as display, TestServer() as server, \
                Desktop(display, server, home=self.home, preexec_fn=refuse_anonymous_files) as desktop:
            self.assertEqual(private_copies(desktop.runtime_dir), [])
            desktop.request_close()
            self.assertEqual(desktop.wait_exit(), 0, desktop.output())

    def test_commands_run_as_before(self):
        with TestServer() as server:
            self.home.write_identity()
            result = run([KESTRION_BIN, "--server", server.base_url, "servers"], self.home,
                         preexec_fn=refuse_anonymous_files)
            self.assertEqual((result.returncode, error_lines(result)), (0, ""), result.stderr[-3000:])
            self.assertIsNone(loaded_module_file(result))


class ProcessNamespaces(unittest.TestCase):
    def setUp(self):
        self.home = TempHome()
        self.addCleanup(self.home.remove)

    def test_a_pid_namespace_sharing_the_outer_proc_still_finds_the_module(self):
        refusal = namespace_refusal("pid")
        if refusal:
            self.skipTest(refusal)
        # The desktop is process 1 of its namespace, while /proc/1 is the outer system's first process.
        result = run([*namespace_command("pid"), KESTRION_BIN], self.home)
        self.assertEqual((result.returncode, error_lines(result)), (1, NO_DISPLAY_ERROR), result.stderr[-3000:])
        self.assertRegex(loaded_module_file(result), r"^/proc/\d+/fd/\d+$")
        self.assertNotEqual(loaded_module_file(result).split("/")[2], "1")

    def test_without_proc_the_desktop_says_it_needs_it_and_commands_run(self):
        refusal = namespace_refusal("mount")
        if refusal:
            self.skipTest(refusal)
        with TestServer() as server:
            self.home.write_identity()
            # (name, arguments, exit status, standard error)
            cases = [
                ("the desktop", [], 1, NEEDS_PROC_ERROR),
                ("a request to the server", ["--server", server.base_url, "servers"], 0, ""),
            ]
            for name, args, status, error in cases:
                with self.subTest(name):
                    # An empty file system over /proc, in a mount namespace of the run's own.
                    script = 'mount -t tmpfs none /proc && exec "$@"'
                    result = run([*namespace_command("mount"), "sh", "-c", script, "sh", KESTRION_BIN, *args],
                                 self.home)
                    self.assertEqual((result.returncode, error_lines(result)), (status, error), result.stderr[-3000:])


if __name__ == "__main__":
    unittest.main()
