"""Pastes a script into an interactive bash on a pseudo-terminal, as a user pastes commands into
a terminal, and copies what the terminal shows to standard output as it comes.

Usage: interactive_shell.py SCRIPT_FILE
The shell is bash without start-up files and with job control, as in a terminal window: "&"
starts a job in a process group of its own, the terminal stays its standard input. It runs in
the current folder with the current environment. The exit code is the shell's.
"""
import os
import pty
import select
import sys


def main():
    with open(sys.argv[1], "rb") as script_file:
        pending = script_file.read()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(TERM="dumb", PS1="$ ", HISTFILE="/dev/null")
        os.execv("/bin/bash", ["/bin/bash", "--norc", "--noprofile", "-i"])
    out = sys.stdout.buffer
    status = None
    while status is None:
        readable, writable, _ = select.select([fd], [fd] if pending else [], [], 0.2)
        if readable:
            try:
                data = os.read(fd, 4096)
            except OSError:
                data = b""
            out.write(data)
            out.flush()
        if writable:
            # A line at a time, as the terminal's input queue takes it.
            end = pending.find(b"\n") + 1 or len(pending)
            pending = pending[os.write(fd, pending[:end]):]
        ended, code = os.waitpid(pid, os.WNOHANG)
        if ended:
            status = code
    # What the shell wrote last; its jobs may still hold the terminal open.
    while select.select([fd], [], [], 0.2)[0]:
        try:
            data = os.read(fd, 4096)
        except OSError:
            break
        if not data:
            break
        out.write(data)
    out.flush()
    return os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)


if __name__ == "__main__":
    sys.exit(main())
