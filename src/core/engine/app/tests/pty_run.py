"""Runs a program on a pseudo-terminal and plays a dialogue with it.

Usage: pty_run.py STEPS PROGRAM [ARGS...]
STEPS is a JSON list of [text to wait for, keys to type]; each wait looks at the output after
the previous match. Everything the program wrote goes to standard output; the exit code is the
program's (1 with a note on standard error when a wait times out).
"""
import json
import os
import pty
import select
import sys
import time

TIMEOUT = 90


def main():
    steps = json.loads(sys.argv[1])
    command = sys.argv[2:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(command[0], command)
    out = b""
    cursor = 0
    deadline = time.time() + TIMEOUT
    ended = False

    def read_some(seconds):
        nonlocal out
        ready, _, _ = select.select([fd], [], [], seconds)
        if not ready:
            return True
        try:
            data = os.read(fd, 4096)
        except OSError:
            return False
        if not data:
            return False
        out += data
        return True

    for wait_text, keys in steps:
        wanted = wait_text.encode()
        while out.find(wanted, cursor) < 0:
            if ended or time.time() > deadline:
                sys.stdout.buffer.write(out)
                sys.stderr.write("pty_run: no %r in the output\n" % wait_text)
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                return 1
            ended = not read_some(0.1)
        cursor = out.find(wanted, cursor) + len(wanted)
        os.write(fd, keys.encode())
    while not ended and time.time() < deadline:
        ended = not read_some(0.5)
    if not ended:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    sys.stdout.buffer.write(out)
    return os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)


if __name__ == "__main__":
    sys.exit(main())
