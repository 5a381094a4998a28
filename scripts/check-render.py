#!/usr/bin/python3
"""Checks a merged file against its inputs as an outside reader sees them: every output page
against the input page it came from, drawn by poppler (pdftoppm) and by mutool draw at 40 dpi in
grey with zero tolerance (the same renderer draws the same page content the same way), its text
(pdftotext), its fonts (pdffonts) and its annotations and field values (pikepdf).

    scripts/check-render.py [--password PW] merged.pdf first.pdf second.pdf ...

Output page k belongs to input i's page j by the inputs' page counts in order; the output's
top-level bookmarks (one per input, at its first page) tell where each input begins, and an
input whose pages no reader finds but the merge recovered is noted, not compared. An encrypted
file is opened with the password (empty by default). Prints one line per difference:

    DIFF merged.pdf page 5 (second.pdf page 2): poppler: 312 of 6800 pixels differ

and exits 1 when there is one, 2 when a file cannot be read at all. What the merge changes by
design is printed as BY DESIGN and does not count: where one input's form sets /NeedAppearances,
the output's does, and viewers redraw the fields of the inputs whose forms did not ask for it. What
cannot be compared (a page a renderer cannot draw in the damaged input but draws in the
repaired output) is printed as NOTE.
Needs poppler-utils, mupdf-tools and python3-pikepdf."""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import warnings

import pikepdf

# The one password is given to every file, encrypted or not.
warnings.filterwarnings("ignore", "A password was provided")

RENDERERS = ("poppler", "mutool")


def render(renderer, path, password, folder):
    """Draws every page of `path` into `folder`; gives {page number from 1: image path}."""
    if renderer == "poppler":
        command = ["pdftoppm", "-r", "40", "-gray", "-upw", password, path, os.path.join(folder, "p")]
    else:
        command = ["mutool", "draw", "-q", "-r", "40", "-c", "gray", "-p", password,
                   "-o", os.path.join(folder, "p-%d.pgm"), path]
    # A damaged file may draw some pages and fail on others: what was drawn is compared.
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pages = {}
    for name in os.listdir(folder):
        m = re.fullmatch(r"p-0*(\d+)\.pgm", name)
        if m:
            pages[int(m.group(1))] = os.path.join(folder, name)
    return pages


def read_pgm(path):
    """(width, height, pixel bytes) of a binary grey image, 8 bits a pixel."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        m = re.compile(rb"\s*(#[^\n]*\n\s*)*(\S+)").match(data, at)
        fields.append(m.group(2))
        at = m.end()
    if fields[0] != b"P5" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary grey image")
    width, height = int(fields[1]), int(fields[2])
    at += 1  # the one white-space byte after the header
    return width, height, data[at:at + width * height]


def differing_pixels(a_path, b_path):
    """A text for two images that differ, or None when they are equal."""
    aw, ah, a = read_pgm(a_path)
    bw, bh, b = read_pgm(b_path)
    if (aw, ah) != (bw, bh):
        return f"size {bw}x{bh}, input's {aw}x{ah}"
    if a == b:
        return None
    count = sum(1 for x, y in zip(a, b) if x != y)
    return f"{count} of {aw * ah} pixels differ"


def page_texts(path, password):
    """pdftotext's text of each page (form feeds end the pages)."""
    run = subprocess.run(["pdftotext", "-q", "-enc", "UTF-8", "-upw", password, path, "-"],
                         capture_output=True)
    return run.stdout.decode("utf-8", "replace").split("\f")


def fonts(path, password, first=None, last=None):
    """pdffonts' fonts of the pages first..last (all when None): a set of (name, type, encoding,
    embedded, subset, to-unicode). The object number is left out: equal fonts are stored once."""
    command = ["pdffonts", "-upw", password]
    if first is not None:
        command += ["-f", str(first), "-l", str(last)]
    lines = subprocess.run(command + [path], capture_output=True, text=True,
                           errors="replace").stdout.splitlines()
    if len(lines) < 2:
        return set()
    # The dashed line gives the columns' widths; names may hold spaces.
    widths = [len(d) for d in lines[1].split(" ")]
    found = set()
    for line in lines[2:]:
        row, at = [], 0
        for w in widths[:6]:
            row.append(line[at:at + w].strip())
            at += w + 1
        found.add(tuple(row))
    return found


def inherited(node, key):
    seen = 0
    while isinstance(node, pikepdf.Dictionary) and seen < 100:
        if key in node:
            return node.get(key)
        node = node.get("/Parent")
        seen += 1
    return None


def full_name(widget):
    parts, node, seen = [], widget, 0
    while isinstance(node, pikepdf.Dictionary) and seen < 100:
        if "/T" in node:
            parts.append(str(node.T))
        node = node.get("/Parent")
        seen += 1
    return ".".join(reversed(parts))


def text_of(value):
    if value is None:
        return ""
    if isinstance(value, pikepdf.Array):
        return "[" + " ".join(text_of(v) for v in value) + "]"
    if isinstance(value, (pikepdf.String, pikepdf.Name)):
        return str(value)
    if isinstance(value, (pikepdf.Dictionary, pikepdf.Stream)):
        return "<<>>"
    return str(value)


def annotations(page):
    """Each annotation of the page: (kind, rectangle, contents, field name, field type, value)."""
    found = []
    annots = page.get("/Annots")
    if not isinstance(annots, pikepdf.Array):
        return found
    for a in annots:
        if not isinstance(a, pikepdf.Dictionary):
            continue
        rect = a.get("/Rect")
        try:
            rect = " ".join(f"{float(v):.2f}" for v in rect) if isinstance(rect, pikepdf.Array) else ""
        except (TypeError, ValueError):
            rect = text_of(rect)
        name = field_type = value = ""
        if a.get("/Subtype") == "/Widget":
            name = full_name(a)
            field_type = text_of(inherited(a, "/FT"))
            value = text_of(inherited(a, "/V"))
        found.append((text_of(a.get("/Subtype")), rect, text_of(a.get("/Contents")), name,
                      field_type, value))
    return found


def same_field_name(theirs, ours):
    """A later input's fields come under a new top-level field named by a number."""
    return theirs == ours or re.fullmatch(r"\d+\." + re.escape(theirs), ours) is not None


def poppler_pages(path, password):
    for line in subprocess.run(["pdfinfo", "-upw", password, path], capture_output=True, text=True,
                               errors="replace").stdout.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


class Input:
    """An input as readers see it: its pages by pikepdf (qpdf) or, where qpdf cannot list them
    (a loop in the page tree), their count by poppler."""

    def __init__(self, path, password):
        self.path, self.name = path, os.path.basename(path)
        try:
            self.pdf = pikepdf.open(path, password=password)
            self.pages = [p.obj for p in self.pdf.pages]
            self.count = len(self.pages)
        except pikepdf.PdfError:
            if not os.path.isfile(path):
                raise
            self.pdf = self.pages = None
            self.count = poppler_pages(path, password)


def destination_page(pdf, index, dest, depth=0):
    """The output page index a bookmark's destination leads to, or None."""
    if depth > 4 or dest is None:
        return None
    if isinstance(dest, pikepdf.Dictionary):
        return destination_page(pdf, index, dest.get("/D"), depth + 1)
    if isinstance(dest, pikepdf.String):
        node, key = pdf.Root.get("/Names", {}).get("/Dests"), bytes(dest)
        for _ in range(64):  # down the name tree by its limits
            if not isinstance(node, pikepdf.Dictionary):
                return None
            names = node.get("/Names")
            if isinstance(names, pikepdf.Array):
                for i in range(0, len(names) - 1, 2):
                    if bytes(names[i]) == key:
                        return destination_page(pdf, index, names[i + 1], depth + 1)
                return None
            node = next((k for k in node.get("/Kids", []) if "/Limits" not in k or
                         bytes(k.Limits[0]) <= key <= bytes(k.Limits[1])), None)
        return None
    if isinstance(dest, pikepdf.Array) and len(dest) > 0 and isinstance(dest[0], pikepdf.Dictionary):
        return index.get(dest[0].objgen)
    return None


def input_starts(out, count):
    """Where each input's pages begin in the output, by the output's top-level bookmarks (one
    per input, leading to its first page; none for an input without pages); None when the
    outline does not have one bookmark per input."""
    index = {p.objgen: i for i, p in enumerate(out.pages)}
    items, item = [], out.Root.get("/Outlines", {}).get("/First")
    while isinstance(item, pikepdf.Dictionary) and len(items) <= count:
        action = item.get("/A")
        dest = item.get("/Dest")
        if dest is None and isinstance(action, pikepdf.Dictionary) and action.get("/S") == "/GoTo":
            dest = action.get("/D")
        items.append(destination_page(out, index, dest))
        item = item.get("/Next")
    return items if len(items) == count else None


def needs_appearances(pdf):
    form = pdf.Root.get("/AcroForm") if pdf is not None else None
    return isinstance(form, pikepdf.Dictionary) and bool(form.get("/NeedAppearances", False))


def has_widgets(page):
    annots = page.get("/Annots")
    return isinstance(annots, pikepdf.Array) and any(
        isinstance(a, pikepdf.Dictionary) and a.get("/Subtype") == "/Widget" for a in annots)


def main(argv):
    password = ""
    if argv and argv[0].startswith("--password"):
        if "=" in argv[0]:
            password = argv[0].split("=", 1)[1]
            argv = argv[1:]
        else:
            password, argv = argv[1], argv[2:]
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out_path, paths = argv[0], argv[1:]
    try:
        out = pikepdf.open(out_path, password=password)
        out_pages = [p.obj for p in out.pages]
        ins = [Input(p, password) for p in paths]
    except (pikepdf.PdfError, pikepdf.PasswordError, OSError) as e:
        print(f"ERROR cannot read: {e}", file=sys.stderr)
        return 2
    differences, by_design, notes = [], [], []

    def differ(where, what):
        differences.append(f"DIFF {where}: {what}")

    # Each input's pages in the output: from its bookmark to the next one's (an input without
    # pages has none); by the inputs' page counts where the outline does not tell.
    counts = [d.count for d in ins]
    starts = input_starts(out, len(ins))
    ranges = []
    if starts is None:
        at = 0
        for n in counts:
            ranges.append((at, min(at + n, len(out_pages))))
            at += n
        if at != len(out_pages):
            differ(out_path, f"{len(out_pages)} pages, the inputs have {at} ({counts})")
    else:
        for i, start in enumerate(starts):
            later = [s for s in starts[i + 1:] if s is not None]
            end = later[0] if later else len(out_pages)
            ranges.append((start, end) if start is not None else (0, 0))
    for d in ins:
        if d.pages is None:
            notes.append(f"NOTE {d.name}: qpdf cannot list its pages: annotations not compared")

    # Inputs whose fields viewers redraw in the output, and the input that asks them to.
    asks = next((i for i, d in enumerate(ins) if needs_appearances(d.pdf)), None)
    redrawn = set()
    if asks is not None and needs_appearances(out):
        redrawn = {i for i, d in enumerate(ins) if not needs_appearances(d.pdf)}

    files = [out_path] + paths
    with tempfile.TemporaryDirectory(prefix="check-render-") as scratch:
        jobs = {}
        with concurrent.futures.ThreadPoolExecutor(max(2, os.cpu_count() or 2)) as pool:
            for f, path in enumerate(files):
                for r in RENDERERS:
                    folder = os.path.join(scratch, f"{f}-{r}")
                    os.mkdir(folder)
                    jobs[(f, r)] = pool.submit(render, r, path, password, folder)
            texts = [pool.submit(page_texts, p, password) for p in files]
            images = {key: job.result() for key, job in jobs.items()}
            texts = [t.result() for t in texts]

        for i, d in enumerate(ins):
            start, end = ranges[i]
            # Readers may disagree on a damaged input's pages; the merge must agree with one.
            seen = {"qpdf": d.count if d.pages is not None else None,
                    "poppler": len(images[(i + 1, "poppler")]),
                    "mutool": len(images[(i + 1, "mutool")])}
            found = {n for n in seen.values() if n is not None}
            if end - start not in found:
                if found == {0}:
                    notes.append(f"NOTE {d.name}: no reader finds its pages; the merge recovered "
                                 f"{end - start}: not compared")
                elif starts is not None:
                    differ(out_path, f"{end - start} pages come from {d.name}, readers find "
                                     + ", ".join(f"{n} ({r})" for r, n in seen.items() if n is not None))
            elif len(found - {0}) > 1:  # a renderer that draws nothing is noted below
                notes.append(f"NOTE {d.name}: readers disagree on its pages ("
                             + ", ".join(f"{r} {n}" for r, n in seen.items() if n is not None)
                             + f"); the merge has {end - start}")
            pages = end - start if found != {0} else 0
            # poppler's text and fonts mean nothing for a file poppler cannot read at all.
            poppler_reads = pages == 0 or bool(images[(i + 1, "poppler")])
            for r in RENDERERS:
                if pages > 0 and not images[(i + 1, r)]:
                    notes.append(f"NOTE {d.name}: {r} draws none of its pages: not compared by {r}"
                                 + ("" if r != "poppler" else ", nor their text and fonts"))
            for j in range(1, pages + 1):
                k = start + j
                where = f"{out_path} page {k} ({d.name} page {j})"
                for r in RENDERERS:
                    theirs, ours = images[(i + 1, r)].get(j), images[(0, r)].get(k)
                    if not images[(i + 1, r)] or (theirs is None and ours is None):
                        continue
                    if ours is None:
                        differ(where, f"{r}: drawn only in the input")
                        continue
                    if theirs is None:
                        notes.append(f"NOTE {where}: {r} draws the output's page but not the "
                                     f"input's: not compared")
                        continue
                    what = differing_pixels(theirs, ours)
                    if what is None:
                        continue
                    if i in redrawn and j <= len(d.pages or []) and has_widgets(d.pages[j - 1]):
                        by_design.append(
                            f"BY DESIGN {where}: {r}: {what}: input {asks + 1} "
                            f"({ins[asks].name}) sets /NeedAppearances, so viewers "
                            f"redraw this input's fields")
                    else:
                        differ(where, f"{r}: {what}")
                t_in = texts[i + 1][j - 1] if j - 1 < len(texts[i + 1]) else ""
                t_out = texts[0][k - 1] if k - 1 < len(texts[0]) else ""
                if poppler_reads and t_in != t_out:
                    a, b = t_in.splitlines(), t_out.splitlines()
                    line = next((n for n in range(max(len(a), len(b)))
                                 if n >= len(a) or n >= len(b) or a[n] != b[n]), 0)
                    differ(where, f"text line {line + 1}: "
                                  f"{(b[line] if line < len(b) else '')!r}, input's "
                                  f"{(a[line] if line < len(a) else '')!r}")
                if j <= len(d.pages or []):
                    a_in, a_out = annotations(d.pages[j - 1]), annotations(out_pages[k - 1])
                    if len(a_in) != len(a_out):
                        differ(where, f"{len(a_out)} annotations, input's {len(a_in)}")
                    for n, (x, y) in enumerate(zip(a_in, a_out)):
                        if x[:3] != y[:3] or x[4:] != y[4:] or not same_field_name(x[3], y[3]):
                            differ(where, f"annotation {n + 1}: {y}, input's {x}")
            # Fonts by input first (two calls); page by page only where they differ.
            if pages > 0 and poppler_reads:
                f_in = fonts(d.path, password, 1, pages)
                f_out = fonts(out_path, password, start + 1, start + pages)
                if f_in != f_out:
                    for j in range(1, pages + 1):
                        a = fonts(d.path, password, j, j)
                        b = fonts(out_path, password, start + j, start + j)
                        if a != b:
                            differ(f"{out_path} page {start + j} ({d.name} page {j})",
                                   f"fonts only in the output {sorted(b - a)}, "
                                   f"only in the input {sorted(a - b)}")

    for line in notes + by_design + differences:
        print(line)
    print(f"{out_path}: {len(out_pages)} pages, {len(ins)} inputs: {len(differences)} differences, "
          f"{len(by_design)} by design, {len(notes)} notes")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
