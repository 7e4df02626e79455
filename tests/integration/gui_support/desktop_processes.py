"""The desktop's worker processes as /proc shows them, and the text files the desktop writes, read
while it may still be writing them."""

import os


def read_text(path):
    """The file's text so far, or "" while it does not exist yet."""
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except FileNotFoundError:
        return ""


def child_processes(pid):
    """{pid: (state, command line)} of the child processes of `pid`, by pid; children that ended but are
    not yet reaped are in it too, with state "Z"."""
    found = {}
    for entry in sorted(filter(str.isdigit, os.listdir("/proc")), key=int):
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as file:
                fields = file.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                command = file.read().split(b"\0")
        except (OSError, IndexError):
            continue
        if int(fields[1]) == pid:
            found[int(entry)] = (fields[0], [part.decode("utf-8", "replace") for part in command if part])
    return found


def cpu_seconds(pid):
    """CPU time of the process so far, all its threads, user and system; None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as file:
            fields = file.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def running_children(pid):
    """[(pid, command line)] of the children of `pid` that are still running."""
    return [(child, command) for child, (state, command) in child_processes(pid).items() if state not in ("Z", "X")]
