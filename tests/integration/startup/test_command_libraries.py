#!/usr/bin/python3
"""Commands and workers run without the desktop's libraries: the toolkit, GL, the tray, the event sound,
ICU and the picture codecs are mapped by the desktop only. The dynamic loader reports every object it
maps (LD_DEBUG=files), those opened at run time included. The desktop module, which the executable
carries and binds lazily, finds every function it calls in the executable or the libraries."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ.get("KESTRION_SOURCE_DIR", os.getcwd()), "tests", "support"))
from kestrion_testing import KESTRION_BIN, TempHome, TestServer  # noqa: E402

RUN_BOUND_SECONDS = 60
DESKTOP_MODULE = os.path.join(os.environ.get("KESTRION_BUILD_DIR", os.path.dirname(KESTRION_BIN)),
                              "desktop_module", "kestrion_desktop.so")
# Weak references that the loader or the C runtime provides or does without.
LOADER_SYMBOLS = {"_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable", "__gmon_start__", "__tls_get_addr"}
MAPPED = re.compile(r"^\s*\d+:\s+file=(\S+)\s+\[\d+\];\s+(?:needed|dynamically loaded) by", re.MULTILINE)
# A library's file name; matched at the start, so that e.g. libGLX and libgdk_pixbuf count as well.
DESKTOP_LIBRARIES = ("libgtk", "libgdk", "libGL", "libEGL", "libOpenGL", "libglfw", "libicu", "libcanberra",
                     "libpng", "libjpeg", "libturbojpeg", "libgif", "libwebp", "libayatana", "libappindicator",
                     "libdbusmenu", "libfreetype", "libharfbuzz", "libpango", "libcairo", "libatk")


def mapped_libraries(args, home, env=None):
    """The file names of every object the run mapped, and the run itself."""
    environment = home.environment(dict(env or {}, LD_DEBUG="files"))
    completed = subprocess.run([KESTRION_BIN, *args], env=environment, capture_output=True, text=True,
                               stdin=subprocess.DEVNULL, timeout=RUN_BOUND_SECONDS)
    return sorted({os.path.basename(name) for name in MAPPED.findall(completed.stderr)}), completed


class CommandLibraries(unittest.TestCase):
    def test_commands_map_no_desktop_library(self):
        with TestServer() as server, TempHome() as home:
            home.write_identity()
            # (name, arguments, exit status)
            cases = [
                ("version", ["--version"], 0),
                ("help", ["--help"], 0),
                ("a request to the server", ["--server", server.base_url, "servers"], 0),
                # A worker's kind of request, refused: the error's report maps nothing more either.
                ("a refused request", ["--server", server.base_url, "voice-participants",
                                       "0c3f5e7a-1b2d-4c6e-8f90-a1b2c3d4e5f6"], 1),
            ]
            for name, args, status in cases:
                with self.subTest(name):
                    libraries, run = mapped_libraries(args, home)
                    self.assertEqual(run.returncode, status, run.stderr[-2000:])
                    # The report is read as it should be: what the command line needs is in it.
                    self.assertTrue(any(library.startswith("libssl") for library in libraries), run.stderr[-2000:])
                    self.assertEqual([library for library in libraries if library.startswith(DESKTOP_LIBRARIES)],
                                     [], libraries)


def dynamic_symbols(path, which):
    listed = subprocess.run(["nm", "-D", which, path], capture_output=True, text=True, check=True).stdout
    # A weak reference (a thread-local's optional initialiser, say) may stay unresolved: only strong
    # ones must be found.
    return {line.split()[-1].split("@")[0] for line in listed.splitlines()
            if line.strip() and line.split()[-2] not in ("w", "v")}


def linked_libraries(path):
    listed = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    return [line.split("=>")[1].split()[0] for line in listed.splitlines() if "=> /" in line]


class DesktopModuleSymbols(unittest.TestCase):
    def test_every_symbol_the_module_needs_is_there(self):
        defined = dynamic_symbols(KESTRION_BIN, "--defined-only")
        for library in set(linked_libraries(KESTRION_BIN) + linked_libraries(DESKTOP_MODULE)):
            defined |= dynamic_symbols(library, "--defined-only")
        missing = dynamic_symbols(DESKTOP_MODULE, "--undefined-only") - defined - LOADER_SYMBOLS
        self.assertEqual(sorted(missing), [])


if __name__ == "__main__":
    unittest.main()
