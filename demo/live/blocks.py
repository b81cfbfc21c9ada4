"""The shared-memory blocks of the paper-account pair of demo/live/: their names, what they hold,
whether a daemon still holds them, and their removal once none does.

Usage: blocks.py FEED_INI MASTERS names|counts|clean
  names   the blocks, one a line: the feed's offer block (its configuration, FEED_INI), then
          pricebar.<SYMBOL><period> of every dealt symbol and period of the masters in MASTERS
  counts  "<block> <count> <held|free|absent>" a line: the count at the block's head (0 when it
          is missing) and whether a daemon, running or stopped, holds the block's writer's lock
  clean   removes each block and its semaphore that no daemon holds, holding the writer's lock
          itself meanwhile, so that no daemon starts writing a block while it goes; names each
          block kept and the daemon holding it, and ends with 1 when one is kept

A block is the segment /dev/shm/shm.<block> and the semaphore /dev/shm/sem.<block>. Its writer
keeps an exclusive flock on the segment for as long as it runs (a stopped process too).
"""
import errno
import fcntl
import os
import re
import sys

SHM = "/dev/shm/"


def names(feed_ini, masters):
    ini = open(feed_ini, encoding="utf-8").read()
    found = [re.search(r'<b shared="write" name="([^"]+)">offer</b>', ini).group(1)]
    symbols = re.findall(r'<instrument target="1"[^>]*>([^<]+)</instrument>',
                         open(os.path.join(masters, "Instrument.xml"), encoding="utf-8").read())
    periods = re.findall(r'<p target="1"[^>]*>([^<]+)</p>',
                         open(os.path.join(masters, "Rate.xml"), encoding="utf-8").read())
    for symbol in symbols:
        for period in periods:
            found.append("pricebar." + symbol.replace("/", "") + period)
    return found


def open_segment(name):
    """The segment's descriptor, None when it does not exist."""
    try:
        return os.open(SHM + "shm." + name, os.O_RDONLY | os.O_NOFOLLOW)
    except FileNotFoundError:
        return None


def try_lock(fd, kind):
    """Takes the flock without waiting; False when another descriptor holds it."""
    try:
        fcntl.flock(fd, kind | fcntl.LOCK_NB)
        return True
    except OSError as error:
        if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
            return False
        raise


def count(fd):
    head = os.pread(fd, 6, 0).decode("ascii", "replace")
    digits = "".join(c for c in head if c.isdigit())
    return int(digits) if digits else 0


def holders(fd):
    """The process ids holding a flock on the segment, from /proc/locks."""
    info = os.fstat(fd)
    mark = "%02x:%02x:%d" % (os.major(info.st_dev), os.minor(info.st_dev), info.st_ino)
    pids = []
    with open("/proc/locks", encoding="ascii") as locks:
        for line in locks:
            fields = line.split()
            if "FLOCK" in fields and mark in fields:
                pids.append(fields[fields.index(mark) - 1])
    return pids


def show_counts(blocks):
    for name in blocks:
        fd = open_segment(name)
        if fd is None:
            print(name, 0, "absent")
            continue
        try:
            print(name, count(fd), "free" if try_lock(fd, fcntl.LOCK_SH) else "held")
        finally:
            os.close(fd)


def clean(blocks):
    kept = 0
    for name in blocks:
        fd = open_segment(name)
        if fd is None:
            remove(SHM + "sem." + name)
            continue
        try:
            if not try_lock(fd, fcntl.LOCK_EX):
                kept += 1
                who = ", ".join(holders(fd)) or "unknown"
                print("pair: kept shm.%s and sem.%s: a daemon (process %s), running or stopped, "
                      "still holds it" % (name, name, who), file=sys.stderr)
                continue
            remove(SHM + "shm." + name)
            remove(SHM + "sem." + name)
        finally:
            os.close(fd)
    return 1 if kept else 0


def remove(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("names", "counts", "clean"):
        sys.stderr.write(__doc__)
        return 2
    blocks = names(sys.argv[1], sys.argv[2])
    if sys.argv[3] == "names":
        print("\n".join(blocks))
        return 0
    if sys.argv[3] == "counts":
        show_counts(blocks)
        return 0
    return clean(blocks)


if __name__ == "__main__":
    sys.exit(main())
