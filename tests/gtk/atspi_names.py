#!/usr/bin/env python3
"""Prints what a screen reader is told about one window of a program, through
AT-SPI: one line per object that shows, "depth<TAB>role<TAB>name", the window
first. Arguments: the program's process id and the window's title. Waits up to
10 seconds for the window; exits 1 when it does not appear."""

import sys
import time

import pyatspi


def walk(accessible, depth, lines):
    try:
        role = accessible.getRoleName()
        name = accessible.name or ""
        showing = accessible.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # an object gone while it was read
        return
    if depth > 0 and not showing:
        return
    lines.append(f"{depth}\t{role}\t{name}")
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, lines)


def main():
    pid, title = int(sys.argv[1]), sys.argv[2]
    deadline = time.time() + 10
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is None or app.get_process_id() != pid:
                    continue
                windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
            except Exception:
                continue
            for window in windows:
                if window is not None and window.name == title:
                    lines = []
                    walk(window, 0, lines)
                    print("\n".join(lines))
                    return 0
        time.sleep(0.2)
    return 1


if __name__ == "__main__":
    sys.exit(main())
