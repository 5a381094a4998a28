#!/usr/bin/python3
"""Runs one command and prints "<wall seconds> <peak RSS KiB> <exit code>".

    measure.py OPEN_FILES TIME_LIMIT SINK COMMAND...

The command runs with both open-file limits at OPEN_FILES, its standard
output in the file SINK, its standard input and error on /dev/null. After
TIME_LIMIT seconds its process group gets TERM, 5 s later KILL, and the exit
code is 124.

The wall time runs from just before the spawn to the reaping, so that it
holds no start-up of this script: a shell's clock before /usr/bin/time and
`timeout` added about 1 ms to every run, `date` around the shell about 6 ms,
against 25 ms of the smallest workload. The peak RSS is
/usr/bin/time's %M: the command is started by /usr/bin/time (a small
process, so that the command's count starts small), not by this script,
whose own 10 MiB a forked child would count as its own.
"""

import os
import resource
import signal
import sys
import tempfile
import time


def group_alive(group):
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    files, limit, sink = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    command = sys.argv[4:]
    resource.setrlimit(resource.RLIMIT_NOFILE, (files, files))
    out = os.open(sink, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    null = os.open(os.devnull, os.O_RDWR)
    report = tempfile.NamedTemporaryFile(mode="r", prefix="measure-")

    start = time.monotonic_ns()
    # A process group of its own, so that a shell's children stop with it.
    pid = os.posix_spawn(
        "/usr/bin/time",
        ["/usr/bin/time", "-f", "%M", "-o", report.name, *command],
        os.environ,
        file_actions=[
            (os.POSIX_SPAWN_DUP2, null, 0),
            (os.POSIX_SPAWN_DUP2, out, 1),
            (os.POSIX_SPAWN_DUP2, null, 2),
        ],
        setpgroup=0,
    )

    stopped = False

    def stop(_signum, _frame):
        nonlocal stopped
        stopped = True
        try:
            os.killpg(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    signal.signal(signal.SIGALRM, stop)
    signal.setitimer(signal.ITIMER_REAL, limit)
    _, status = os.waitpid(pid, 0)
    end = time.monotonic_ns()
    signal.setitimer(signal.ITIMER_REAL, 0)
    if stopped:
        # /usr/bin/time dies of TERM at once; what it ran may ignore TERM.
        deadline = time.monotonic() + 5
        while group_alive(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    if stopped:
        code = 124
    elif os.WIFSIGNALED(status):
        code = 128 + os.WTERMSIG(status)
    else:
        code = os.WEXITSTATUS(status)
    # /usr/bin/time puts a line about a failing exit before its own.
    words = report.read().split()
    rss = words[-1] if words and words[-1].isdigit() else "0"
    print(f"{(end - start) / 1e9:.3f} {rss} {code}")


if __name__ == "__main__":
    main()
