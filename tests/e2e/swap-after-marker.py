#!/usr/bin/env python3
"""Swaps folders for links to a victim the moment their marker has been read:

    swap-after-marker.py STATE VICTIM FOLDER...

Each FOLDER (a Unix path) holds a file orvik-setup.marker. Once a process has opened
that file and closed it again without writing (fanotify's close events, which need
CAP_SYS_ADMIN), the folder is renamed to FOLDER.was and a symbolic link to VICTIM
takes its name: what a program of the user's can do between an installer's look at
the marker and what it does with the folder next. STATE is a folder where "ready" is
written once the watch is set ("failed: " and why otherwise), and "swapped" lists the
folders swapped; a file "quit" written there ends the watch, as 120 s do, and "ended" is written then.
"""
import os
import sys

from fanotify_watch import AT_FDCWD, FAN_CLASS_NOTIF, FAN_CLOSE_NOWRITE, FAN_EVENT_ON_CHILD, events, mark, start, write_state

MARKER = "orvik-setup.marker"


def main():
    state, victim = sys.argv[1:3]
    folders = [os.path.realpath(f) for f in sys.argv[3:]]
    group = start(FAN_CLASS_NOTIF, state)
    if group is None:
        return
    try:
        for folder in folders:
            mark(group, FAN_CLOSE_NOWRITE | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.encode())
    except OSError as error:
        write_state(state, "ready", f"failed: fanotify_mark: {error.strerror}")
        return
    write_state(state, "ready", "ready")
    swapped = []
    for fd, _ in events(group, state, poll=0.1):
        try:
            path = os.readlink(f"/proc/self/fd/{fd}")
        finally:
            os.close(fd)
        folder = os.path.dirname(path)
        if os.path.basename(path) != MARKER or folder not in folders or folder in swapped:
            continue
        os.rename(folder, folder + ".was")
        os.symlink(victim, folder)
        swapped.append(folder)
        write_state(state, "swapped", "\n".join(swapped))
    write_state(state, "ended", "ended")


if __name__ == "__main__":
    main()
