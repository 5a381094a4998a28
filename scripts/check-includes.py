#!/usr/bin/env python3
"""Checks that the engine's stages include one way: what reads an input and
what all stages share never include the merge of documents or the writer,
and the writer never includes the merge. Prints each include that breaks
the rule and exits 1 if there is one."""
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


def main():
    root = pathlib.Path(__file__).resolve().parent.parent / "pdf"
    broken = []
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
