#!/usr/bin/env python3
"""Checks that the engine's stages include one way: what reads an input and
what all stages share never include the merge of documents or the writer,
and the writer never includes the merge. Within pdf/, no file includes one
that includes it back, directly or not (a header and its source count as
one). Prints each include that breaks a rule and exits 1 if there is one."""
import pathlib
import re
import sys

# Each folder of pdf/, and the folders of pdf/ its files may include.
MAY_INCLUDE = {
    "base": {"base"},
    "read": {"base", "read"},
    "write": {"base", "read", "write"},
    "join": {"base", "read", "write", "join"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"pdf/([^"]+)"', re.M)


def include_cycles(root):
    """Cycles among pdf/'s files, each file named without its suffix."""
    edges = {}
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        unit = path.relative_to(root).with_suffix("").as_posix()
        targets = edges.setdefault(unit, set())
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = included.rsplit(".", 1)[0]
            if target != unit:
                targets.add(target)
    cycles = []
    done = set()
    for start in sorted(edges):
        if start in done:
            continue
        # Depth first from each unit, iteratively; a unit met again on the
        # current path closes a cycle.
        path, on_path = [start], {start}
        pending = [iter(sorted(edges.get(start, ())))]
        while pending:
            nxt = next(pending[-1], None)
            if nxt is None:
                finished = path.pop()
                on_path.discard(finished)
                done.add(finished)
                pending.pop()
            elif nxt in on_path:
                cycle = path[path.index(nxt):] + [nxt]
                cycles.append(" -> ".join(f"pdf/{u}" for u in cycle))
            elif nxt not in done and nxt in edges:
                path.append(nxt)
                on_path.add(nxt)
                pending.append(iter(sorted(edges[nxt])))
    return cycles


def main():
    root = pathlib.Path(__file__).resolve().parent.parent / "pdf"
    broken = []
    for cycle in include_cycles(root):
        broken.append(f"includes go round: {cycle}")
    for folder, allowed in MAY_INCLUDE.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
                target = included.split("/")[0] if "/" in included else ""
                if target not in allowed:
                    broken.append(f"pdf/{path.relative_to(root)} includes pdf/{included}")
    unknown = [p.name for p in root.iterdir() if p.is_dir() and p.name not in MAY_INCLUDE]
    for name in unknown:
        broken.append(f"pdf/{name}/ has no rule of what it may include")
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
