#!/usr/bin/env python3
"""Stops a program the moment it opens the first file in a folder it is about to make:

    stop-at-first-entry.py FOLDER PROGRAM PREFIX STATE [NAME...]

FOLDER is the Unix path of the folder (its parent exists already), PROGRAM the Windows
path of the program as it was started (with / for \\), PREFIX the Wine prefix it runs
in, STATE a folder where "ready" is written once the watch is set and "stopped" once
the program is: its Unix process id and the name of the file it was opening, or
"failed: " and why; a file "quit" written there ends the watch. Files named NAME in
FOLDER do not count.

The opens are held by the kernel until this script answers them (fanotify permission
events, which need CAP_SYS_ADMIN): the program is sent SIGSTOP while its first file in
FOLDER is still being opened, and that open is let through only then, so the program
runs none of its own code past it whatever the speed of the machine. (Under Wine the
process that opens is Wine's server, which waits those milliseconds with it.) The
watch ends once the program is stopped, on "quit", after 120 s, or with this script,
whatever ends it: the kernel lets the opens through once nobody watches.
"""
import os
import signal
import sys
import time

from fanotify_watch import (AT_FDCWD, FAN_ALLOW, FAN_CLASS_CONTENT, FAN_EVENT_ON_CHILD, FAN_ONDIR, FAN_OPEN_PERM,
                            RESPONSE, events, mark, start, write_state)


def processes_of(program, prefix):
    """The Unix processes of the prefix started as `program`."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                first = f.read().split(b"\0")[0].decode(errors="replace").strip()
            if first.replace("\\", "/").lower() != program.lower():
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        except OSError:
            continue
        if os.path.realpath(env.get(b"WINEPREFIX", b"").decode()) == prefix:
            found.append(int(pid))
    return found


def all_stopped(pid):
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] not in "tTZX":
                    return False
    except OSError:
        return False
    return True


def stop(program, prefix, release):
    """Sends the program SIGSTOP, lets the held opens through, waits until every thread
    of it has stopped; the process id, or why not."""
    pids = processes_of(program, prefix)
    if len(pids) != 1:
        release()
        return f"failed: {len(pids)} processes of {program} in {prefix}"
    print(f"stopping process {pids[0]}", file=sys.stderr)
    os.kill(pids[0], signal.SIGSTOP)
    # A thread held in an open (this one or another worker's) stops on its way back.
    release()
    deadline = time.monotonic() + 10
    while not all_stopped(pids[0]):
        if time.monotonic() > deadline:
            return f"failed: process {pids[0]} did not stop"
        time.sleep(0.001)
    return str(pids[0])


def main():
    folder, program, prefix, state = sys.argv[1:5]
    folder, prefix = os.path.realpath(folder), os.path.realpath(prefix)
    ignored = set(sys.argv[5:])
    group = start(FAN_CLASS_CONTENT, state)
    if group is None:
        return
    # The parent, for the opening of the folder once it is made (or any open there,
    # should the folder be made without one); then the folder, for its files.
    try:
        mark(group, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD | FAN_ONDIR, AT_FDCWD, os.path.dirname(folder).encode())
    except OSError as error:
        write_state(state, "ready", f"failed: fanotify_mark: {error.strerror}")
        return
    write_state(state, "ready", "ready")
    watching = False
    for fd, pid in events(group, state):
        try:
            path = os.readlink(f"/proc/self/fd/{fd}")
            if not watching and os.path.isdir(folder):
                mark(group, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.encode())
                watching = True
            if os.path.dirname(path) == folder and os.path.basename(path) not in ignored:
                try:
                    with open(f"/proc/{pid}/comm") as f:
                        opener = f.read().strip()
                except OSError:
                    opener = "?"
                print(f"held: {path}, opened by process {pid} ({opener})", file=sys.stderr)

                def release():
                    # Once nobody watches, the kernel lets every held open through.
                    os.write(group, RESPONSE.pack(fd, FAN_ALLOW))
                    os.close(group)

                stopped = stop(program, prefix, release)
                if not stopped.startswith("failed"):
                    stopped += " " + os.path.basename(path)
                write_state(state, "stopped", stopped)
                return
            os.write(group, RESPONSE.pack(fd, FAN_ALLOW))
        finally:
            os.close(fd)
    write_state(state, "stopped", "failed: no file opened in " + folder + " in time")


if __name__ == "__main__":
    main()
