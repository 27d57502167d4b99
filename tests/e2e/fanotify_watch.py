"""What the update tests' watchers on the Unix side share: fanotify through libc
(CAP_SYS_ADMIN), the state files a test waits for, and the loop over events that
ends on a file "quit" in the state folder or after a deadline."""
import ctypes
import os
import select
import struct
import time

FAN_CLOEXEC = 0x1
FAN_CLASS_NOTIF = 0x0
FAN_CLASS_CONTENT = 0x4
FAN_MARK_ADD = 0x1
FAN_CLOSE_NOWRITE = 0x10
FAN_OPEN_PERM = 0x10000
FAN_EVENT_ON_CHILD = 0x08000000
FAN_ONDIR = 0x40000000
FAN_ALLOW = 0x1
AT_FDCWD = -100
EVENT = struct.Struct("IBBHQii")  # struct fanotify_event_metadata
RESPONSE = struct.Struct("iI")  # struct fanotify_response

libc = ctypes.CDLL(None, use_errno=True)
libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int, ctypes.c_char_p]


def write_state(state, name, text):
    path = os.path.join(state, name)
    with open(path + ".part", "w") as out:
        out.write(text + "\n")
    os.rename(path + ".part", path)


def mark(group, mask, dirfd, path):
    if libc.fanotify_mark(group, FAN_MARK_ADD, mask, dirfd, path) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error))


def start(kind, state):
    """A fanotify group of `kind`, or None with "ready" telling why not."""
    group = libc.fanotify_init(kind | FAN_CLOEXEC, os.O_RDONLY)
    if group < 0:
        write_state(state, "ready", f"failed: fanotify_init: {os.strerror(ctypes.get_errno())}")
        return None
    return group


def events(group, state, seconds=120, poll=0.2):
    """Each event's file descriptor and process id, until "quit" or the deadline."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not os.path.exists(os.path.join(state, "quit")):
        if not select.select([group], [], [], poll)[0]:
            continue
        data = os.read(group, 4096)
        offset = 0
        while offset < len(data):
            length, _, _, _, _, fd, pid = EVENT.unpack_from(data, offset)
            offset += length
            yield fd, pid
