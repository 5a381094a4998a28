#!/usr/bin/python3
"""Makes the emoji font for the Windows dialog pictures taken under wine.

    scripts/make-emoji-halves-font.py OUT.ttf SYMBOLA.ttf SOURCE...

Wine 8's GDI (ExtTextOutW, and so every standard control) looks up one UTF-16 unit at a time
and never joins a surrogate pair, so a character beyond U+FFFF draws as two boxes even in a
font that has it. This font meets GDI there: for each such character in the SOURCE files
(UTF-8), its low surrogate maps to the character's outline from Symbola, and its high
surrogate to an empty glyph of no width; the pair then draws as the one emoji, as on Windows.
Variation selectors and the zero-width joiner draw as nothing, as in a Windows emoji font.
Two characters with the same low surrogate but different high ones cannot share the font;
that stops with an error. Needs python3-fontforge and fonts-symbola."""
import importlib
import os
import sys

IGNORABLE = (0x200D, 0xFE0E, 0xFE0F)


def wanted_characters(paths):
    found = set()
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as source:
            found.update(ord(c) for c in source.read() if ord(c) > 0xFFFF)
    return sorted(found)


def quietly(function, *arguments):
    """Calls function with what fontforge writes to stderr (its notes on each glyph name of
    Symbola's that differs from the usual one) discarded."""
    saved = os.dup(2)
    with open(os.devnull, "w") as null:
        os.dup2(null.fileno(), 2)
        try:
            return function(*arguments)
        finally:
            os.dup2(saved, 2)
            os.close(saved)


def surrogates(code_point):
    offset = code_point - 0x10000
    return 0xD800 + (offset >> 10), 0xDC00 + (offset & 0x3FF)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    out_path, symbola_path, sources = sys.argv[1], sys.argv[2], sys.argv[3:]
    fontforge = quietly(importlib.import_module, "fontforge")
    symbola = quietly(fontforge.open, symbola_path)
    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.fontname = font.familyname = font.fullname = "Folimo Emoji Halves"
    font.em, font.ascent, font.descent = symbola.em, symbola.ascent, symbola.descent

    by_low = {}
    missing = []
    for code_point in wanted_characters(sources):
        high, low = surrogates(code_point)
        if low in by_low:
            sys.exit(f"U+{code_point:X} and U+{by_low[low]:X} share the low surrogate U+{low:X}")
        if code_point not in symbola or not symbola[code_point].isWorthOutputting():
            missing.append(code_point)
            continue
        by_low[low] = code_point
        symbola.selection.select(code_point)
        symbola.copy()
        font.selection.select(low)
        font.paste()
        font[low].glyphname = f"u{code_point:X}"
        if high not in font:
            font.createChar(high, f"high{high:X}").width = 0
    for code_point in IGNORABLE:
        font.createChar(code_point, f"uni{code_point:04X}").width = 0
    # A space, so that GDI takes it for a text font.
    font.createChar(0x20, "space").width = symbola[0x20].width
    quietly(font.generate, out_path)
    if missing:
        print("Not in Symbola, left as boxes: " + " ".join(f"U+{c:X}" for c in missing), file=sys.stderr)
    print(f"{out_path}: {len(by_low)} emoji")


main()
